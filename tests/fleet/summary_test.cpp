// The summary by group from the history and from the server: the same
// figures, and those computed here from the blocks on their own.
#include <charconv>
#include <cmath>
#include <map>

#include "core/block.h"
#include "core/escaped_text.h"
#include "core/numtext.h"
#include "core/table.h"
#include "core/wavelength.h"
#include "fleet/central_schema.h"
#include "fleet/error.h"
#include "fleet/group_summary.h"
#include "fleet/server_tally.h"
#include "history/timestamp.h"
#include "tests/fleet/support.h"

namespace druvin::fleet::testing {

namespace {

using history::GroupBy;
using history::Store;

// Recomputes the group summary from the raw blocks and holds the history's and the server's
// figures against it. SetUp keeps four runs in a local history, pushes them to the server and
// remembers them in runs_; expected() counts those by group, and expectFigures() compares one
// Expected with one Figures. The inner map goes by wavelength, with 0 holding the number of runs
// and -1 the records of all wavelengths together. powers leaves out over-range records.
struct Expected {
    long long runs = 0, records = 0, overRange = 0, pass = 0;
    std::vector<double> powers;
};

class GroupSummaryTest : public FleetTest {
protected:
    void SetUp() override
    {
        FleetTest::SetUp();
        Connection db(url());
        initCentral(db);
        // Two benches, testers and days; a start late in the evening west of
        // UTC is still its own day on that bench.
        const struct {
            // The first run starts at 04:30Z on 2 March but its day is 1 March; the third starts
            // at 21:10Z on 1 March and its day is 2 March. Grouping by the UTC day would swap
            // them.
            const char *station, *serial, *started;
            int seed;
            bool edge;
        } runs[] = {
            {"bench-1", "A1", "2026-03-01T23:30:00.000-05:00", 1, false},
            {"bench-1", "A1", "2026-03-02T08:00:00.000-05:00", 2, true},
            {"bench-2", "B7", "2026-03-02T00:10:00.000+03:00", 3, false},
            {"bench\xff\n2", "B7", "2026-03-03T12:00:00.000Z", 4, true},
        };
        for (const auto &r : runs) {
            history::Run run = history::fixtures::sampleRun(
                r.edge ? history::fixtures::edgeBlock() : history::fixtures::fullBlock(r.seed), r.started);
            run.station = r.station;
            run.tester.serial = r.serial;
            keep(path(), run);
            runs_.push_back(run);
        }
        ASSERT_EQ(runCli({"history", "push", url(), "--history", path()}).status, 0);
    }

    std::string path() const { return folder_.file("bench.sqlite"); }

    // Text keys are escaped as in the summaries; the raw station with a stray byte and a line
    // break would not match. The day is cut from the bench's own time, not converted to UTC.
    std::string keyOf(const history::Run &run, GroupBy by) const
    {
        switch (by) {
        case GroupBy::Station:
            return escapedField(run.station);
        case GroupBy::Tester:
            return escapedField(run.tester.serial);
        case GroupBy::Day:
            break;
        }
        return run.startedAt.substr(0, 10);
    }

    // Straight from the blocks, as the records read, in doubles.
    std::map<std::string, std::map<int, Expected>> expected(GroupBy by, const Thresholds &thresholds,
                                                            const history::Span &span) const
    {
        std::map<std::string, std::map<int, Expected>> out;
        for (const history::Run &run : runs_) {
            const std::int64_t ms = *history::utcMilliseconds(run.startedAt);
            const std::string day = run.startedAt.substr(0, 10);
            // All four bounds include their own value. Days compare as text, which sorts
            // YYYY-MM-DD by date. A group is made only after this check, so one with no run in the
            // span is absent, as it must be from the summary.
            if ((span.sinceMs && ms < *span.sinceMs) || (span.untilMs && ms > *span.untilMs) ||
                (span.sinceDay && day < *span.sinceDay) || (span.untilDay && day > *span.untilDay))
                continue;
            auto &group = out[keyOf(run, by)];
            ++group[0].runs;
            Table table;
            decodeMemoryBlock(run.block.data(), table, '.');
            for (int row = 1; row < table.rowCount(); ++row) {
                const std::string_view power = table.cell(Table::PowerColumn, row);
                const int nm = *wavelengthOf(table.cell(Table::WavelengthColumn, row));
                // std::map does not move its elements on insertion, so the first pointer stays
                // valid when the second entry is made.
                for (Expected *e : {&group[nm], &group[-1]}) {
                    ++e->records;
                    if (power == OverRangeText) {
                        ++e->overRange;
                        continue;
                    }
                    double value = 0;
                    std::from_chars(power.data(), power.data() + power.size(), value);
                    e->powers.push_back(value);
                    const std::optional<int> threshold = thresholds.forWavelength(std::to_string(nm));
                    // A power equal to the threshold passes. The total counts each record against
                    // the threshold of its own wavelength, so its pass is the sum of theirs even
                    // where thresholds differ.
                    if (threshold && value >= *threshold)
                        ++e->pass;
                }
            }
        }
        return out;
    }

    // Graded without a threshold is the total of wavelengths whose thresholds differ: pass and
    // yield still hold, but no single limit exists for a cpk. Without numbers there is no mean,
    // and with one no deviation, hence the early returns. Means carry rounding and get a
    // tolerance; the least and greatest must match exactly.
    void expectFigures(const Expected &e, const Figures &f, const std::optional<int> &threshold, bool graded)
    {
        EXPECT_EQ(f.power.records, e.records);
        EXPECT_EQ(f.power.overRange, e.overRange);
        EXPECT_EQ(f.power.graded, graded ? static_cast<long long>(e.powers.size()) : 0);
        EXPECT_EQ(f.power.pass, graded ? e.pass : 0);
        const double n = static_cast<double>(e.powers.size());
        if (e.powers.empty()) {
            EXPECT_FALSE(f.power.meanDbm);
            return;
        }
        double sum = 0;
        for (double p : e.powers)
            sum += p;
        const double mean = sum / n;
        EXPECT_NEAR(*f.power.meanDbm, mean, 1e-9);
        EXPECT_EQ(*f.power.minDbm, *std::min_element(e.powers.begin(), e.powers.end()));
        EXPECT_EQ(*f.power.maxDbm, *std::max_element(e.powers.begin(), e.powers.end()));
        if (e.powers.size() < 2) {
            EXPECT_FALSE(f.stddevDbm);
            return;
        }
        double squares = 0;
        for (double p : e.powers)
            squares += (p - mean) * (p - mean);
        const double sigma = std::sqrt(squares / (n - 1));
        ASSERT_TRUE(f.stddevDbm);
        EXPECT_NEAR(*f.stddevDbm, sigma, 1e-9);
        if (graded)
            EXPECT_NEAR(*f.yield, static_cast<double>(e.pass) / n, 1e-12);
        else
            EXPECT_FALSE(f.yield);
        // With no spread there is nothing to divide by. A mean of -15, a threshold of -20 and a
        // sigma of 0.5 give 5 / 1.5, about 3.33.
        if (threshold && sigma > 0)
            EXPECT_NEAR(*f.cpk, (mean - *threshold) / (3 * sigma), 1e-9);
        else
            EXPECT_FALSE(f.cpk);
    }

    std::vector<history::Run> runs_;
};

TEST_F(GroupSummaryTest, LocalAndServerAgreeWithTheBlocks)
{
    Thresholds one, perWavelength, none;
    std::string error;
    ASSERT_TRUE(one.add("-20", error));
    ASSERT_TRUE(perWavelength.add("-30", error) && perWavelength.add("1550=-25", error));
    history::Span days, instants;
    // By day this keeps the second and third runs; the instants below keep the first and second,
    // whose starts are the bounds themselves.
    days.sinceDay = "2026-03-02";
    days.untilDay = "2026-03-02";
    instants.sinceMs = *history::utcMilliseconds("2026-03-02T04:30:00Z"); // the first run's start, exactly
    instants.untilMs = *history::utcMilliseconds("2026-03-02T13:00:00Z"); // the second's, exactly
    const struct {
        const Thresholds *thresholds;
        history::Span span;
    } cases[] = {{&none, {}}, {&one, {}}, {&perWavelength, days}, {&one, instants}};
    Store store = Store::openForReading(path());
    Connection db(url());
    for (const GroupBy by : {GroupBy::Station, GroupBy::Tester, GroupBy::Day}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(groupName(by)) + " " + std::to_string(&c - cases));
            const auto local = summarizeGroups(store.groupTallies(by, c.span), *c.thresholds);
            const auto central = summarizeGroups(serverTallies(db, by, c.span), *c.thresholds);
            EXPECT_EQ(groupsJson(local, by), groupsJson(central, by));
            EXPECT_EQ(groupsText(local, by), groupsText(central, by));
            auto want = expected(by, *c.thresholds, c.span);
            ASSERT_EQ(local.size(), want.size());
            for (const GroupSummary &g : local) {
                ASSERT_TRUE(want.count(g.key)) << g.key;
                auto &w = want[g.key];
                EXPECT_EQ(g.runs, w[0].runs);
                const bool graded = !c.thresholds->empty();
                // The total has a cpk only when the wavelengths with numbers share one threshold.
                // If 1310 gives -30, common becomes -30; if 1550 then gives -25, single turns
                // false and no cpk is expected. A wavelength with only over-range records has no
                // say.
                std::optional<int> common;
                bool single = true;
                for (const auto &[nm, f] : g.wavelengths) {
                    SCOPED_TRACE(nm);
                    const std::optional<int> t = c.thresholds->forWavelength(std::to_string(nm));
                    expectFigures(w[nm], f, graded ? t : std::nullopt, graded);
                    if (!w[nm].powers.empty()) {
                        single = single && (!common || common == t);
                        common = t;
                    }
                }
                // The 2 are the keys 0 and -1. The loop sees only wavelengths the summary has, so
                // this catches one it left out. It comes before w[-1] is used, since indexing adds
                // a missing key.
                EXPECT_EQ(g.wavelengths.size() + 2, w.size());
                expectFigures(w[-1], g.total, graded && single ? common : std::nullopt, graded);
            }
        }
    }
}

TEST_F(GroupSummaryTest, TheCommandGivesTheSameFromBothAndRefusesWhatItCannotGrade)
{
    for (const char *by : {"station", "tester", "day"}) {
        const std::vector<std::string> common = {"--by", by, "--format", "json", "--threshold", "-20",
                                                 "--since", "2026-03-02", "--until", "2026-03-03T12:00:00Z"};
        std::vector<std::string> local = {"fleet", "summary", "--history", path()};
        std::vector<std::string> central = {"fleet", "summary", "--database", url()};
        local.insert(local.end(), common.begin(), common.end());
        central.insert(central.end(), common.begin(), common.end());
        const CliResult a = runCli(local), b = runCli(central);
        EXPECT_EQ(a.status, 0) << a.err;
        EXPECT_EQ(a.out, b.out);
        EXPECT_EQ(a.out.rfind(std::string("{\"groups\": [{\"") + by + "\": ", 0), 0u) << a.out;
    }
    // A threshold for 1550 alone leaves other wavelengths without one, which is an error and not a
    // partial summary.
    const CliResult missing = runCli({"fleet", "summary", "--database", url(), "--threshold", "1550=-20"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no threshold is given for the wavelength"), std::string::npos) << missing.err;
    const CliResult nothing = runCli({"fleet", "summary", "--database", url(), "--since", "2027-01-01",
                                      "--format", "json"});
    EXPECT_EQ(nothing.out, "{\"groups\": []}\n");
    const CliResult sameFile = runCli({"fleet", "summary", "--history", path(), "-o", path()});
    EXPECT_EQ(sameFile.status, 2);
    // A month 13, an instant without an offset, which names no one moment, a five-digit year, and
    // text that is no date.
    for (const char *bound : {"2026-13-01", "2026-03-02T10:00:00", "99999-01-01", "", "\xff"}) {
        const CliResult refused = runCli({"fleet", "summary", "--history", path(), "--since", bound});
        EXPECT_EQ(refused.status, 2) << bound;
    }
}

TEST_F(GroupSummaryTest, BothSidesTakeTheSameBoundsToTheEndsOfTheCalendar)
{
    // PostgreSQL's dates have no year 0, and the offsets push the instants outside the years 1 to
    // 9999: to 0000-12-31T08:01Z and 10000-01-01T15:58:59.999Z. Statuses are only compared with
    // each other, so a bound may be taken or refused, but by both sides alike.
    const std::vector<std::vector<std::string>> bounds = {
        {"--since", "0000-01-01"},
        {"--since", "0001-01-01", "--until", "9999-12-31"},
        {"--since", "0000-12-31", "--until", "0001-01-01"},
        {"--since", "0001-01-01T00:00:00+15:59", "--until", "9999-12-31T23:59:59.999-15:59"},
        {"--until", "2026-03-01"},
    };
    for (const std::vector<std::string> &bound : bounds) {
        std::vector<std::string> local = {"fleet", "summary", "--history", path(), "--format", "json"};
        std::vector<std::string> central = {"fleet", "summary", "--database", url(), "--format", "json"};
        local.insert(local.end(), bound.begin(), bound.end());
        central.insert(central.end(), bound.begin(), bound.end());
        const CliResult a = runCli(local), b = runCli(central);
        EXPECT_EQ(a.status, b.status) << bound[1] << ": " << a.err << b.err;
        EXPECT_EQ(a.out, b.out) << bound[1];
    }
}

TEST_F(GroupSummaryTest, TheServersRunsAndFiguresAreOfOneMoment)
{
    // The tallies locked: the summary counts the runs, then waits for them
    // while a run more, with its tallies, is committed.
    Connection locker(url());
    // This mode conflicts even with plain reads, so the summary's query of the tallies waits until
    // locker commits.
    locker.run("BEGIN; LOCK TABLE druvin.tally IN ACCESS EXCLUSIVE MODE", {}, "lock");
    bool added = false;
    const CliResult central =
        runCli({"fleet", "summary", "--database", url(), "--format", "json"}, {}, [&] {
            // An ungranted lock on the tallies shows that the summary has reached them. The
            // function may be called again, so added keeps the run from being inserted twice.
            if (added || locker.run("SELECT count(*) FROM pg_locks WHERE relation = 'druvin.tally'::regclass AND "
                                    "NOT granted",
                                    {}, "watch")
                                 .integer(0, 0) == 0)
                return false;
            // The copy carries over the columns without naming them; only the id changes. It
            // stands apart from the next call because PostgreSQL takes parameters with one
            // statement at a time.
            locker.run("CREATE TEMP TABLE extra ON COMMIT DROP AS SELECT * FROM druvin.run WHERE id = $1",
                       {runs_[0].id}, "add a run");
            locker.run("UPDATE extra SET id = '00000000-0000-4000-8000-0000000000aa'; "
                       "INSERT INTO druvin.run SELECT * FROM extra",
                       {}, "add a run");
            // Tallies are accepted only in the transaction that adds their run, so both go in
            // before the COMMIT, which also frees the lock.
            locker.run("INSERT INTO druvin.tally SELECT '00000000-0000-4000-8000-0000000000aa', wavelength, dbm, "
                       "records, numbers, power_sum, power_squares, power_min, power_max FROM druvin.tally "
                       "WHERE run = $1",
                       {runs_[0].id}, "add a run");
            locker.run("COMMIT", {}, "add a run");
            added = true;
            return false;
        });
    // Had no run been added, the comparison below would pass and prove nothing.
    ASSERT_TRUE(added);
    EXPECT_EQ(central.status, 0) << central.err;
    // The history lacks the extra run, so equal output means the server's summary is of the moment
    // before it. Runs counted before and tallies read after would give the first run's group its
    // records twice.
    const CliResult local = runCli({"fleet", "summary", "--history", path(), "--format", "json"});
    EXPECT_EQ(central.out, local.out);
}

} // namespace

} // namespace druvin::fleet::testing
