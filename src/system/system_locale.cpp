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
    tzset();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local))
        gmtime_r(&now, &local);
    return formatShortDate(localeFacts(environmentLocale("LC_TIME")), local.tm_year + 1900, local.tm_mon + 1,
                           local.tm_mday);
}

} // namespace druvin::system
