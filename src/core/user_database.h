#pragma once
// The user the program runs for, as the user database (passwd) knows them:
// where HOME is unset, and the login name a run is kept under.
#include <optional>
#include <string>

namespace druvin {

struct UserEntry {
    std::string name;
    std::string home;
};

// The entry of the real user id; none when the database has none.
std::optional<UserEntry> currentUser();

} // namespace druvin
