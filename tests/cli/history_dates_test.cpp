/*
 * Checks how date texts become bounds in milliseconds since 1970 UTC, and how a stored run is
 * named on a certificate. Both depend on the process's time zone, so the tests that rely on it
 * hold a Zone while they run. Expected values are worked out from one known UTC midnight plus or
 * minus whole hours.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>

#include "cli/history_commands.h"
#include "cli/history_dates.h"

using namespace druvin;
using namespace druvin::cli;

namespace {

// The zone for one test, the process's own again after it.
class Zone {
public:
    // The old value is copied before setenv, which may invalidate the pointer getenv gave. tzset
    // makes the C library take up the new zone.
    explicit Zone(const char *tz)
    {
        if (const char *was = ::getenv("TZ"))
            was_ = was;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~Zone()
    {
        if (was_.empty())
            ::unsetenv("TZ");
        else
            ::setenv("TZ", was_.c_str(), 1);
        ::tzset();
    }
    // A copy would restore the zone a second time, perhaps in the middle of another test.
    Zone(const Zone &) = delete;
    Zone &operator=(const Zone &) = delete;

private:
    std::string was_;
};

// 20513 days of 86400000 ms.
constexpr std::int64_t Day20260301 = 1772323200000; // 2026-03-01T00:00:00Z

} // namespace

TEST(HistoryDates, DaysAreLocalAndUntilTakesTheWholeDay)
{
    const Zone moscow("Europe/Moscow"); // +03:00 all year
    // Midnight in Moscow is 21:00 UTC of the day before. The day ends 24 hours later, and Until is
    // its last millisecond, hence the 21 hours less 1 below.
    EXPECT_EQ(dateBound("2026-03-01", DateBound::Since), Day20260301 - 3 * 3600000);
    EXPECT_EQ(dateBound("2026-03-01", DateBound::Until), Day20260301 + 21 * 3600000 - 1);
    // With a time of day the text is one instant, so Until adds nothing to it.
    EXPECT_EQ(dateBound("2026-03-01T00:00:00", DateBound::Until), Day20260301 - 3 * 3600000);
    // A zone given is the zone taken.
    EXPECT_EQ(dateBound("2026-03-01T00:00:00Z", DateBound::Since), Day20260301);
    // 01:30 at +01:30 is midnight UTC, and the fraction .5 adds 500 ms.
    EXPECT_EQ(dateBound("2026-03-01T01:30:00.5+01:30", DateBound::Until), Day20260301 + 500);
}

TEST(HistoryDates, ClockChangesAndTheCalendarsEnds)
{
    const Zone berlin("Europe/Berlin");
    // 02:30 on the spring day does not exist there; the day itself does.
    EXPECT_FALSE(dateBound("2026-03-29T02:30:00", DateBound::Since));
    // An ASSERT, because the subtraction below dereferences this bound.
    ASSERT_TRUE(dateBound("2026-03-29", DateBound::Since));
    // That day is 23 hours long.
    EXPECT_EQ(*dateBound("2026-03-29", DateBound::Until) - *dateBound("2026-03-29", DateBound::Since),
              23 * 3600000 - 1);
    EXPECT_TRUE(dateBound("0001-01-01", DateBound::Since));
    EXPECT_TRUE(dateBound("9999-12-31", DateBound::Until));
    // A server takes the years 0001 to 9999: year 0 is no date.
    EXPECT_FALSE(dateBound("0000-01-01", DateBound::Since));
    EXPECT_FALSE(dateBound("0000-12-31T23:00:00Z", DateBound::Until));
}

TEST(HistoryDates, AnythingElseIsNoDate)
{
    // Near misses: missing zeros or seconds, a 29 February outside a leap year, a space for the T,
    // an offset of 24 hours, full-width digits, a trailing newline.
    for (const char *text : {"", "2026", "2026-3-1", "2026-03-1", "2026-02-29", "2026-03-01T", "2026-03-01 10:00:00",
                             "2026-03-01T10:00", "2026-03-01T10:00:00+3:00", "2026-03-01T10:00:00+24:00",
                             "2026-03-01T10:00:00ZZ", "2026-03-01T10:00:00.Z", "+2026-03-01", "２０２６-03-01",
                             "2026-03-01\n", "'%", "latest"})
        EXPECT_FALSE(dateBound(text, DateBound::Since)) << text;
}

TEST(RunCertificate, NamesTheRunAsKept)
{
    history::Run run;
    run.id = "0123abcd-0000-4000-8000-000000000001";
    run.startedAt = "2026-03-01T10:15:30.120+03:00";
    run.station = "bench-\xff";
    run.tester = {"FT232R USB UART", "A10KX3Z", "/dev/ttyUSB0"};
    run.program = "druvin-cli";
    run.version = "1.4.0";
    // Differs from both UTC and the run's own +03:00, so the checks can tell which zone was used.
    const Zone tokyo("Asia/Tokyo");
    CertificateTrace fixed = certificateTrace(run, true);
    EXPECT_EQ(fixed.runId, run.id);
    EXPECT_EQ(fixed.testerDescription, "FT232R USB UART");
    EXPECT_EQ(fixed.testerSerial, "A10KX3Z");
    EXPECT_EQ(fixed.station, "bench-\uFFFD");
    EXPECT_EQ(fixed.program, "druvin-cli 1.4.0");
    // With the date fixed, the time is UTC's whatever the zone; else the zone's.
    EXPECT_NE(fixed.measuredAt.find("07:15:30 UTC"), std::string::npos) << fixed.measuredAt;
    // 10:15:30 at +03:00 is 07:15:30 UTC, which is 16:15:30 in Tokyo at +09:00.
    EXPECT_NE(certificateTrace(run, false).measuredAt.find("16:15:30"), std::string::npos);
    EXPECT_EQ(runSourceName(run), "история: " + run.id);
    // A start time that cannot be read is shown as stored.
    run.startedAt = "not a time";
    EXPECT_EQ(certificateTrace(run, false).measuredAt, "not a time");
}
