/*
 * Joins the environment's locale name to the tables' facts: LC_NUMERIC decides the separator,
 * LC_TIME the date.
 */
#include "system/system_locale.h"

#include <ctime>

#include "core/numtext.h"
#include "system/locale_lookup.h"

namespace druvin::system {

char decimalSeparator()
{
    return decimalSeparatorFor(localeFacts(environmentLocale("LC_NUMERIC")).decimalPoint);
}

std::string shortDate()
{
    // POSIX does not require localtime_r to read TZ, so the zone is loaded first.
    tzset();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local))
        gmtime_r(&now, &local);
    return shortDate(local);
}

std::string shortDate(const std::tm &day)
{
    return formatShortDate(localeFacts(environmentLocale("LC_TIME")), day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
}

} // namespace druvin::system
