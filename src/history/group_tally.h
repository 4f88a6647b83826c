#pragma once
// Tally sums of many runs per group (station, tester or day), wavelength
// and whole dBm: what a summary by group is figured from, the same whether
// the rows come from the history or from a central server.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/tally.h"

namespace druvin::history {

enum class GroupBy { Station, Tester, Day };

// The runs a summary takes, by their start; every bound given must hold.
// The day of a run is the date its start was written with, in the bench's
// own UTC offset: the day the bench's clock showed, wherever it is read.
struct Span {
    std::optional<std::int64_t> sinceMs, untilMs; // inclusive, UTC ms
    std::optional<std::string> sinceDay, untilDay; // inclusive, YYYY-MM-DD
};

struct GroupTallyRow {
    std::string key; // the group as escapedField writes it; a day as YYYY-MM-DD
    int wavelength = 0;
    int dbm = 0;
    TallySums sums;
};

struct GroupTallies {
    std::vector<std::pair<std::string, long long>> runs; // key, runs
    std::vector<GroupTallyRow> rows;
};

} // namespace druvin::history
