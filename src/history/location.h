#pragma once
// Where the history file lives: $DRUVIN_HISTORY, else the user's data
// folder as the XDG base-directory rules name it.
#include <functional>
#include <optional>
#include <string>

namespace druvin::history {

struct Environment {
    // A variable's value; none when it is unset.
    std::function<std::optional<std::string>(const char *name)> variable;
    // The home folder the user database gives; none when it gives none.
    std::function<std::optional<std::string>()> userDatabaseHome;
};

// The process's own environment and user database.
Environment processEnvironment();

struct Location {
    std::string path; // empty when no home folder can be found
    // The default place's folders are made (0700) when a run is kept; a
    // path the user named must have its folder already.
    bool createFolders = false;
};

// $DRUVIN_HISTORY when set and not empty; else druvin/history.sqlite under
// $XDG_DATA_HOME when that is an absolute path; else under .local/share in
// the home folder ($HOME when absolute, else the user database's entry).
Location locate(const Environment &environment);

// The user's home folder by the rule above; none when there is none.
std::optional<std::string> homeFolder(const Environment &environment);

// Makes the missing folders above `path` with mode 0700. Empty on success,
// else the reason.
std::string makeParentFolders(const std::string &path);

} // namespace druvin::history
