/*
 * Works out where the history file belongs and makes the folders above it. The lookups go through
 * the two functions of Environment, so the same rules hold for whatever pair a caller supplies.
 * Choosing a path touches no file; makeParentFolders is a separate step that changes the disk.
 */
#include "history/location.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/user_database.h"

namespace druvin::history {

namespace {

constexpr const char *HistoryVariable = "DRUVIN_HISTORY";
constexpr const char *FileUnderDataHome = "druvin/history.sqlite";

// A relative path is treated like an unset one, so the result never depends on the working
// directory. The emptiness test must precede the look at the first character.
bool isAbsolute(const std::optional<std::string> &path)
{
    return path && !path->empty() && (*path)[0] == '/';
}

// The folder must not be empty, since back() needs a character; callers pass only paths that
// isAbsolute accepted, or results built from them. Both /data and /data/ give
// /data/druvin/history.sqlite.
std::string joined(const std::string &folder, const char *rest)
{
    return folder.back() == '/' ? folder + rest : folder + "/" + rest;
}

} // namespace

Environment processEnvironment()
{
    return {[](const char *name) -> std::optional<std::string> {
                const char *value = std::getenv(name);
                return value ? std::optional<std::string>(value) : std::nullopt;
            },
            []() -> std::optional<std::string> {
                const auto user = currentUser();
                return user ? std::optional<std::string>(user->home) : std::nullopt;
            }};
}

std::optional<std::string> homeFolder(const Environment &environment)
{
    const std::optional<std::string> home = environment.variable("HOME");
    if (isAbsolute(home))
        return home;
    const std::optional<std::string> fromDatabase = environment.userDatabaseHome();
    return isAbsolute(fromDatabase) ? fromDatabase : std::nullopt;
}

Location locate(const Environment &environment)
{
    const std::optional<std::string> named = environment.variable(HistoryVariable);
    // The user's own path is taken as written, even when relative.
    if (named && !named->empty())
        return {*named, false};
    const std::optional<std::string> dataHome = environment.variable("XDG_DATA_HOME");
    if (isAbsolute(dataHome))
        return {joined(*dataHome, FileUnderDataHome), true};
    const std::optional<std::string> home = homeFolder(environment);
    if (!home)
        return {};
    return {joined(joined(*home, ".local/share"), FileUnderDataHome), true};
}

std::string makeParentFolders(const std::string &path)
{
    // Starting at 1 skips the root, and the part after the last slash is never made: /a/b/h.sqlite
    // makes /a, then /a/b. A doubled slash yields a prefix ending in a slash, which is skipped.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (folder.empty() || folder.back() == '/')
            continue;
        // A folder that already exists is no error and keeps its mode, even if another process
        // made it a moment ago.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return "cannot make the folder " + folder + ": " + std::strerror(errno);
    }
    return {};
}

} // namespace druvin::history
