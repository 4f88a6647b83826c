#pragma once
// A summary by group (station, tester or day): per group its runs, and per
// wavelength and in total the figures of `summary` with the spread of the
// powers, the yield and the process capability against the threshold.
#include <optional>
#include <string>
#include <vector>

#include "core/summary.h"
#include "core/thresholds.h"
#include "history/group_tally.h"

namespace druvin::fleet {

struct Figures {
    PowerSummary power;
    std::optional<double> stddevDbm; // sample standard deviation; none below 2 numbers
    std::optional<double> yield;     // pass / graded; none when nothing is graded
    // (mean − threshold) / 3σ, the threshold a lower limit; none without one
    // threshold for all of them, or without σ above 0.
    std::optional<double> cpk;
};

struct GroupSummary {
    std::string key; // as escapedField writes it
    long long runs = 0;
    std::vector<std::pair<int, Figures>> wavelengths; // ascending nm
    Figures total;
};

// Groups by key (ascending by bytes), graded at `thresholds` when any are
// given, as grade does. Throws FleetError (NoThreshold) for a wavelength
// with numbers that has no threshold.
std::vector<GroupSummary> summarizeGroups(const history::GroupTallies &tallies, const Thresholds &thresholds);

// {"groups": [{"station": KEY, "runs": N, "wavelengths": [...], "total": {...}}]} and a line end.
std::string groupsJson(const std::vector<GroupSummary> &groups, history::GroupBy by);

// A heading line per group, then an aligned table as summary prints one.
std::string groupsText(const std::vector<GroupSummary> &groups, history::GroupBy by);

const char *groupName(history::GroupBy by); // "station", "tester" or "day"

} // namespace druvin::fleet
