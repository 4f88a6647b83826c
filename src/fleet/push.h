#pragma once
// Sending a bench's runs to the central server: every run it does not hold,
// in batches, each batch one transaction, so that a push that dies half-way
// has sent whole runs or none, and the next push sends the rest.
#include <cstddef>

namespace druvin::history {
class Store;
}

namespace druvin::fleet {

class Connection;

struct PushOptions {
    std::size_t batchRuns = 100;
    // Whether to record in the history what the server acknowledged; off
    // for a history the user may only read (every run is then offered).
    bool acknowledge = true;
};

struct PushOutcome {
    long long sent = 0; // runs the server took
    long long held = 0; // runs it held already (a push cut off after its commit)
};

// Sends what the server has not acknowledged to this history, then records
// its acknowledgement there. Throws FleetError or HistoryError; what was
// committed before stays committed and acknowledged.
PushOutcome push(history::Store &store, Connection &server, const PushOptions &options = {});

} // namespace druvin::fleet
