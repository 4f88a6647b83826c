#include "core/source_date.h"

#include <cstdlib>
#include <cstring>

namespace druvin {

bool parseSourceDate(const char *value, std::optional<std::time_t> &epoch, std::string &error)
{
    epoch.reset();
    if (!value || !*value)
        return true;
    // Digits only, as `date +%s` writes them: no blanks, sign or fraction.
    std::time_t seconds = 0;
    bool ok = std::strlen(value) <= 12;
    for (const char *c = value; ok && *c; ++c) {
        ok = *c >= '0' && *c <= '9';
        seconds = seconds * 10 + (*c - '0');
    }
    if (!ok || seconds > LatestSourceDate) {
        std::string shown;
        for (const char *c = value; *c && shown.size() < 40; ++c)
            shown += *c >= 0x20 && *c < 0x7F ? *c : '?'; // printable ASCII only
        error = std::string(SourceDateVariable) + " \"" + shown + "\" is not a whole number of seconds since 1970 from 0 to " +
                std::to_string(LatestSourceDate);
        return false;
    }
    epoch = seconds;
    return true;
}

bool sourceDateFromEnvironment(std::optional<std::time_t> &epoch, std::string &error)
{
    return parseSourceDate(std::getenv(SourceDateVariable), epoch, error);
}

std::string isoUtc(std::time_t seconds)
{
    std::tm utc{};
    char text[32] = "";
    if (!gmtime_r(&seconds, &utc) || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0)
        return "";
    return text;
}

} // namespace druvin
