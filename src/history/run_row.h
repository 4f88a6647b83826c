#pragma once
// A run's head read from a row of the run table (as r).
#include "history/run.h"

namespace druvin::history {

class Statement;

// The columns readRun reads, from column 0 on.
extern const char *const RunColumns;
// Fills `run` from the row, its texts' storage used again.
void readRun(const Statement &row, Run &run);

} // namespace druvin::history
