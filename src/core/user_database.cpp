/*
 * Looks up the process's real user and copies the name and home out of a local buffer.
 */
#include "core/user_database.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace druvin {

std::optional<UserEntry> currentUser()
{
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    // Entries larger than the suggested size exist (long GECOS fields).
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    // Still null when there is no entry, on an error, or when 1 MiB was too small.
    if (!found)
        return std::nullopt;
    return UserEntry{found->pw_name ? found->pw_name : "", found->pw_dir ? found->pw_dir : ""};
}

} // namespace druvin
