#pragma once
// The SQL condition of a RunFilter over the run table (as r).
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "history/store.h"

namespace druvin::history {

class Statement;

struct FilterClause {
    std::string sql; // " WHERE …", or empty for every run
    std::vector<std::variant<std::int64_t, std::string>> values;

    // Binds the values as parameters 1 on; returns the next free number.
    int bind(Statement &statement) const;
};

FilterClause filterClause(const RunFilter &filter);

// The columns runFromRow reads, from column 0 on.
extern const char *const RunColumns;
Run runFromRow(const Statement &row);

} // namespace druvin::history
