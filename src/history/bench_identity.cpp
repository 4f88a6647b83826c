#include "history/bench_identity.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace druvin::history {

std::string defaultStation(const Environment &environment)
{
    if (const auto station = environment.variable("DRUVIN_STATION"); station && !station->empty())
        return *station;
    // HOST_NAME_MAX is 64 on Linux; a longer name is cut, never unterminated.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

std::optional<std::string> loginName(const Environment &environment)
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd *found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name &&
        *found->pw_name)
        return std::string(found->pw_name);
    for (const char *name : {"LOGNAME", "USER"})
        if (const auto value = environment.variable(name); value && !value->empty())
            return value;
    return std::nullopt;
}

} // namespace druvin::history
