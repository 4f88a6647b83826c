#pragma once
// Tally sums per group from the central server, summed there in SQL: the
// same rows the history gives for its own runs.
#include "history/group_tally.h"

namespace druvin::fleet {

class Connection;

history::GroupTallies serverTallies(Connection &server, history::GroupBy by, const history::Span &span);

} // namespace druvin::fleet
