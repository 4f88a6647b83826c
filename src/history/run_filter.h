#pragma once
// Which runs to list or sum up, and its SQL condition over the run table
// (as r).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace druvin::history {

class Statement;

// Every condition given must hold.
struct RunFilter {
    std::optional<std::int64_t> sinceMs, untilMs; // started at, inclusive, UTC ms
    std::optional<std::string> testerSerial, station;
    std::vector<std::string> ids; // any of these; empty: any run
};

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

} // namespace druvin::history
