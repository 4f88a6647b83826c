#pragma once
// A run's records and files, decoded from its block by the same routines a
// download uses, so what the history gives back is what the download wrote.
#include <cstdint>
#include <string>
#include <vector>

#include "history/run.h"

namespace druvin::history {

// One record per occupied slot, in slot order.
std::vector<RunRecord> blockRecords(const std::uint8_t *block);

// The record file the download wrote: the block decoded with the run's
// decimal separator. `run.block` must hold a whole block.
std::string runRecordFile(const Run &run);

} // namespace druvin::history
