#pragma once
// The commands for a line of benches: pushing the history to the central
// server, making its schema, and the summary by station, tester or day.
#include <string>
#include <vector>

#include "core/thresholds.h"
#include "history/group_tally.h"

namespace druvin::cli {

struct HistoryPushOptions {
    std::string url;
    std::string history; // empty: DRUVIN_HISTORY or the default place
    bool all = false;    // --all: offer every run, acknowledged or not
};

struct FleetInitOptions {
    std::string url;
    std::string benchRole, readerRole; // empty: not given
};

struct FleetSummaryOptions {
    std::string database; // empty: the local history
    std::string history;
    history::GroupBy by = history::GroupBy::Station;
    std::string since, until; // as given; empty: no bound
    std::vector<std::string> thresholdTexts;
    Thresholds thresholds;
    bool json = false;
    std::string output = "-";
};

void runHistoryPush(const HistoryPushOptions &options);
void runFleetInit(const FleetInitOptions &options);
void runFleetSummary(const FleetSummaryOptions &options);

// Reads --since or --until: a date YYYY-MM-DD (the whole day on the bench's
// clock) or a time with its UTC offset; throws UsageError.
void readBound(const std::string &option, const std::string &text, history::Span &span, bool since);

} // namespace druvin::cli
