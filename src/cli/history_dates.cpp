#include "cli/history_dates.h"

#include <cerrno>
#include <ctime>

#include "history/timestamp.h"

namespace druvin::cli {

const char *const DateForms =
    "YYYY-MM-DD (a whole day, local time), or YYYY-MM-DDTHH:MM:SS[.fff] followed by Z, +HH:MM or -HH:MM "
    "(or by nothing: local time)";

namespace {

constexpr std::int64_t MsPerDay = 86400000;

bool digitsAt(const std::string &text, std::size_t from, std::size_t count)
{
    for (std::size_t i = from; i < from + count; ++i)
        if (i >= text.size() || text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

// The local time of a wall-clock reading given as UTC milliseconds (the
// reading's fields taken as if in UTC); none where the clock cannot say,
// and when `exact`, where the zone skips that time.
std::optional<std::int64_t> fromLocal(std::int64_t wallMs, bool exact)
{
    const std::int64_t ms = ((wallMs % 1000) + 1000) % 1000;
    const std::time_t wall = static_cast<std::time_t>((wallMs - ms) / 1000);
    std::tm fields{};
    if (!::gmtime_r(&wall, &fields))
        return std::nullopt;
    const std::tm asked = fields;
    fields.tm_isdst = -1;
    errno = 0;
    const std::time_t local = std::mktime(&fields);
    // mktime moves a time skipped by a clock change: that time does not exist.
    if (local == static_cast<std::time_t>(-1) && errno != 0)
        return std::nullopt;
    if (exact && (fields.tm_hour != asked.tm_hour || fields.tm_min != asked.tm_min || fields.tm_mday != asked.tm_mday))
        return std::nullopt;
    return static_cast<std::int64_t>(local) * 1000 + ms;
}

} // namespace

std::optional<std::int64_t> dateBound(const std::string &text, DateBound bound)
{
    // A plain day: its first local moment (midnight, unless a clock change
    // skips it), and for Until the next day's less 1 ms.
    if (text.size() == 10 && digitsAt(text, 0, 4) && text[4] == '-' && digitsAt(text, 5, 2) && text[7] == '-' &&
        digitsAt(text, 8, 2)) {
        const std::optional<std::int64_t> day = history::utcMilliseconds(text + "T00:00:00Z");
        if (!day)
            return std::nullopt;
        if (bound == DateBound::Since)
            return fromLocal(*day, false);
        const std::optional<std::int64_t> next = fromLocal(*day + MsPerDay, false);
        return next ? std::optional<std::int64_t>(*next - 1) : std::nullopt;
    }
    if (const std::optional<std::int64_t> zoned = history::utcMilliseconds(text))
        return zoned;
    // No zone given: local time.
    const std::optional<std::int64_t> wall = history::utcMilliseconds(text + "Z");
    if (!wall || text.empty() || text.back() == 'Z')
        return std::nullopt;
    return fromLocal(*wall, true);
}

} // namespace druvin::cli
