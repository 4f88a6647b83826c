// A kept run as its certificate names it.
#include <ctime>

#include "cli/escaped.h"
#include "cli/history_commands.h"
#include "history/timestamp.h"
#include "system/system_locale.h"

namespace druvin::cli {

namespace {

// The run's start as the user reads it: the locale's short date and the
// time, in the local zone, or in UTC when the date is fixed.
std::string measuredAt(const std::string &startedAt, bool fixedDate)
{
    const std::optional<std::int64_t> ms = history::utcMilliseconds(startedAt);
    if (!ms)
        return validUtf8(startedAt); // not a time this program wrote: as kept
    const auto seconds = static_cast<std::time_t>(*ms >= 0 ? *ms / 1000 : (*ms - 999) / 1000);
    std::tm day{};
    if (!(fixedDate ? ::gmtime_r(&seconds, &day) : ::localtime_r(&seconds, &day)))
        return validUtf8(startedAt);
    char time[32] = "";
    std::strftime(time, sizeof time, fixedDate ? " %H:%M:%S UTC" : " %H:%M:%S", &day);
    return system::shortDate(day) + time;
}

} // namespace

std::string runSourceName(const history::Run &run)
{
    return "история: " + run.id;
}

std::string programText(const history::Run &run)
{
    return run.version.empty() ? run.program : run.program + " " + run.version;
}

CertificateTrace certificateTrace(const history::Run &run, bool fixedDate)
{
    // Printed: bytes that are not UTF-8 show replaced.
    CertificateTrace trace;
    trace.runId = run.id;
    trace.testerDescription = validUtf8(run.tester.description);
    trace.testerSerial = validUtf8(run.tester.serial);
    trace.station = validUtf8(run.station);
    trace.measuredAt = measuredAt(run.startedAt, fixedDate);
    trace.program = validUtf8(programText(run));
    return trace;
}

} // namespace druvin::cli
