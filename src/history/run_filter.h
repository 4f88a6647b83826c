#pragma once
// The SQL condition of a RunFilter over the run table (as r).
#include <cstdint>
#include <string>
#include <vector>

#include "history/store.h"

namespace druvin::history {

class Statement;

struct FilterClause {
    std::string sql; // " WHERE …", or empty for every run
    struct Value {
        bool isText = false;
        std::int64_t number = 0;
        std::string text;
    };
    std::vector<Value> values;

    // Binds the values as parameters 1 on; returns the next free number.
    int bind(Statement &statement) const;
};

FilterClause filterClause(const RunFilter &filter);

// The columns readRun reads, from column 0 on.
extern const char *const RunColumns;
// Fills `run` from the row, its texts' storage used again.
void readRun(const Statement &row, Run &run);

} // namespace druvin::history
