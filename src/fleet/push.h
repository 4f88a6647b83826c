#pragma once
// Sending a bench's runs to the central server: every run it does not hold,
// in batches, each batch one transaction, so that a push that dies half-way
// has sent whole runs or none, and the next push sends the rest.
#include <cstddef>
#include <string>
#include <vector>

namespace druvin::history {
class Store;
}

namespace druvin::fleet {

class Connection;

struct PushOptions {
    std::size_t batchRuns = 100;
    // Every run of the history, acknowledged or not; the server keeps each once.
    bool all = false;
    // Record the server's acknowledgement in the history; off for a history
    // that may only be read.
    bool remember = true;
};

// A run this push did not send, and why: the server refused it, or the
// history could not give it whole.
struct SkippedRun {
    std::string id;
    std::string startedAt; // empty when the run could not be read
    std::string reason;
};

struct PushOutcome {
    long long sent = 0; // runs the server took
    long long held = 0; // runs it held already (a push cut off after its commit)
    std::vector<SkippedRun> skipped;
};

// Sends what the server does not hold: the runs it has not acknowledged to
// this history, and those it acknowledged but no longer holds (restored
// from a backup, a copy, runs deleted); then records its acknowledgement
// there. A batch the server refuses is sent again run by run, so that one
// refused run holds back no other. Throws FleetError or HistoryError when
// the push cannot go on; what was committed before stays committed and
// acknowledged.
PushOutcome push(history::Store &store, Connection &server, const PushOptions &options = {});

} // namespace druvin::fleet
