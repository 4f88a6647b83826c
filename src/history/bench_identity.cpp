/*
 * Picks the names a run is labelled with by trying sources in a fixed order, an empty value
 * counting as missing so that the next source gets its turn.
 */
#include "history/bench_identity.h"

#include <unistd.h>

#include "core/user_database.h"

namespace druvin::history {

std::string defaultStation(const Environment &environment)
{
    if (const auto station = environment.variable("DRUVIN_STATION"); station && !station->empty())
        return *station;
    // HOST_NAME_MAX is 64 on Linux; a longer name is cut, never unterminated.
    char name[256] = {};
    // The call is offered 255 of the 256 zeroed bytes, so a terminating zero remains even when it
    // fills all of them.
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

std::optional<std::string> loginName(const Environment &environment)
{
    if (const auto user = currentUser(); user && !user->name.empty())
        return user->name;
    for (const char *name : {"LOGNAME", "USER"})
        if (const auto value = environment.variable(name); value && !value->empty())
            return value;
    return std::nullopt;
}

} // namespace druvin::history
