// The history's summary in SQL against the summary of the same runs'
// record files, as druvin-cli summary makes it.
#include "history/store.h"

#include <gtest/gtest.h>

#include "core/block.h"
#include "core/grading.h"
#include "core/summary.h"
#include "history/error.h"
#include "support.h"

using namespace druvin;
using namespace druvin::history;
using druvin::history::fixtures::sampleRun;
using druvin::history::fixtures::TempFolder;

namespace {

// A text that add refuses fails the test through EXPECT, but the remaining texts are still added.
Thresholds thresholdsOf(const std::vector<std::string> &texts)
{
    Thresholds t;
    std::string error;
    for (const std::string &text : texts)
        EXPECT_TRUE(t.add(text, error)) << error;
    return t;
}

// As the command line does: decode each run's block, grade it when asked, sum it up.
bool recordFileSummary(const std::vector<std::vector<std::uint8_t>> &blocks, const Thresholds &thresholds,
                       char separator, Summary &out, std::string &error)
{
    SummaryBuilder builder(separator);
    for (const auto &block : blocks) {
        Table table;
        decodeMemoryBlock(block.data(), table, separator);
        if (!thresholds.empty()) {
            // With a plain threshold alone, gradeTable gets that one number as text. Once a
            // wavelength has its own, as in 1550=-22 beside -12, the whole Thresholds is passed.
            // Dereferencing plain relies on a non-empty set without wavelengths having one.
            const GradeOutcome graded =
                thresholds.perWavelength().empty()
                    ? gradeTable(table, std::to_string(*thresholds.plain()), "pass", "fail", separator)
                    : gradeTable(table, thresholds, "pass", "fail", separator);
            if (!graded.ok) {
                // Grading refuses a table when a wavelength lacks a threshold, for example; out is
                // then left untouched.
                error = graded.error;
                return false;
            }
        }
        EXPECT_TRUE(builder.add(table).ok);
    }
    out = builder.summary();
    return true;
}

// Two records, both over range, at 850 and 1310 nm. They are counted but need no threshold, which
// the refusal test relies on.
std::vector<std::uint8_t> overRangeOnly()
{
    std::vector<std::uint8_t> block = emptyBlock();
    writeSlot(block.data(), 7, {Nm850, 65535});
    writeSlot(block.data(), 8, {Nm1310, 65516});
    return block;
}

// Powers that sum to a mean ending in a half hundredth, both signs.
std::vector<std::uint8_t> halfwayMeans()
{
    // 60510 gives 0 and one step is 0.01. The means are 0.005 at 1300 nm, -0.005 at 1490 nm and
    // -0.01 / 4 = -0.0025 at 1625 nm, which reaches zero from below when rounded to hundredths.
    std::vector<std::uint8_t> block = emptyBlock();
    writeSlot(block.data(), 1, {Nm1300, 60510});  // 0
    writeSlot(block.data(), 2, {Nm1300, 60520});  // 0.01
    writeSlot(block.data(), 3, {Nm1490, 60510});  // 0
    writeSlot(block.data(), 4, {Nm1490, 60500});  // -0.01
    writeSlot(block.data(), 5, {Nm1625, 60500});  // -0.01
    writeSlot(block.data(), 6, {Nm1625, 60510});  // 0
    writeSlot(block.data(), 7, {Nm1625, 60510});  // 0
    writeSlot(block.data(), 8, {Nm1625, 60510});  // 0: mean -0.0025
    return block;
}

} // namespace

TEST(HistorySummary, AgreesWithTheRecordFilesSummary)
{
    // Six sets, eight threshold sets and two separators make 96 comparisons. The last set mixes
    // the kinds of block, so that sums across several runs are compared too.
    const std::vector<std::vector<std::vector<std::uint8_t>>> sets = {
        {fixtures::edgeBlock()},
        {fixtures::fullBlock()},
        {emptyBlock()},
        {overRangeOnly()},
        {halfwayMeans()},
        {fixtures::edgeBlock(), fixtures::fullBlock(3), emptyBlock(), overRangeOnly(), halfwayMeans()},
    };
    // The last entry has no plain threshold to fall back on, so the blocks above may hold no
    // measured wavelength beyond its six; one more would be refused and stop the test at the
    // ASSERT below.
    const std::vector<std::vector<std::string>> thresholdSets = {
        {}, {"-20"}, {"5"}, {"-60"}, {"0"}, {"-1"}, {"1550=-22", "-12"},
        {"850=-60", "1300=0", "1310=5", "1490=-27", "1550=-13", "1625=-54"},
    };
    for (const auto &blocks : sets) {
        TempFolder tmp;
        Store store = Store::openForKeeping(tmp.file("h.sqlite"));
        RunFilter these;
        for (const auto &block : blocks) {
            const history::Run run = sampleRun(block);
            store.keep(run);
            these.ids.push_back(run.id);
        }
        // A run outside the set, which must not count.
        store.keep(sampleRun(fixtures::fullBlock(5)));
        for (const auto &texts : thresholdSets) {
            for (const char separator : {'.', ','}) {
                const Thresholds thresholds = thresholdsOf(texts);
                Summary expected;
                std::string error;
                ASSERT_TRUE(recordFileSummary(blocks, thresholds, separator, expected, error)) << error;
                const Summary got = store.summarize(these, thresholds, separator);
                const std::string context = std::to_string(blocks.size()) + " blocks, " +
                                            std::to_string(texts.size()) + " thresholds, " + separator;
                EXPECT_EQ(summaryJson(got, separator), summaryJson(expected, separator)) << context;
                EXPECT_EQ(summaryText(got, separator), summaryText(expected, separator)) << context;
                // What the texts round away.
                ASSERT_EQ(got.wavelengths.size(), expected.wavelengths.size()) << context;
                // The extra turn, with i equal to the size, compares the totals. Indexing expected
                // by got's size works only because the sizes were asserted equal.
                for (std::size_t i = 0; i <= got.wavelengths.size(); ++i) {
                    const PowerSummary &g = i < got.wavelengths.size() ? got.wavelengths[i].power : got.total;
                    const PowerSummary &e = i < got.wavelengths.size() ? expected.wavelengths[i].power : expected.total;
                    // No tolerance: the SQL must reach the same values as the builder, even where
                    // both would print alike.
                    EXPECT_EQ(g.minDbm, e.minDbm) << context;
                    EXPECT_EQ(g.meanDbm, e.meanDbm) << context;
                    EXPECT_EQ(g.maxDbm, e.maxDbm) << context;
                    EXPECT_EQ(g.meanHundredths, e.meanHundredths) << context;
                }
            }
        }
    }
}

TEST(HistorySummary, AWavelengthWithoutThresholdIsRefusedAsGradingRefusesIt)
{
    TempFolder tmp;
    Store store = Store::openForKeeping(tmp.file("h.sqlite"));
    store.keep(sampleRun(fixtures::edgeBlock()));
    // The edge block also holds 1300 nm, so a threshold for 850 nm cannot grade it. The record
    // files' way returns false, and the store throws.
    const Thresholds partial = thresholdsOf({"850=-20"});
    Summary unused;
    std::string error;
    EXPECT_FALSE(recordFileSummary({fixtures::edgeBlock()}, partial, '.', unused, error));
    try {
        store.summarize({}, partial, '.');
        ADD_FAILURE() << "summed up without a threshold";
    } catch (const HistoryError &e) {
        EXPECT_EQ(e.kind(), HistoryError::Kind::NoThreshold);
        EXPECT_NE(std::string(e.what()).find("no threshold is given for the wavelength 1300 nm"), std::string::npos)
            << e.what();
    }
    // Over-range records alone need none, as in grading.
    TempFolder other;
    Store onlyOver = Store::openForKeeping(other.file("h.sqlite"));
    onlyOver.keep(sampleRun(overRangeOnly()));
    // The 1310 nm record has no threshold in partial either, yet it is counted.
    EXPECT_EQ(onlyOver.summarize({}, partial, '.').total.overRange, 2);
}

TEST(HistorySummary, FiltersTheRunsItSumsUp)
{
    TempFolder tmp;
    Store store = Store::openForKeeping(tmp.file("h.sqlite"));
    history::Run north = sampleRun(fixtures::fullBlock(), "2026-03-01T00:00:00Z");
    north.station = "north";
    history::Run south = sampleRun(fixtures::edgeBlock(), "2026-03-02T00:00:00Z");
    south.station = "south";
    store.keep(north);
    store.keep(south);
    RunFilter filter;
    filter.station = "south";
    // The edge block has 127 records and the full one 1000, so each total tells which runs were
    // counted.
    EXPECT_EQ(store.summarize(filter, {}, '.').total.records, 127);
    filter = {};
    // North starts at this very instant, so the bound is inclusive here as in list.
    filter.untilMs = 1772323200000; // 2026-03-01T00:00:00Z
    EXPECT_EQ(store.summarize(filter, {}, '.').total.records, 1000);
    EXPECT_EQ(store.summarize({}, {}, '.').total.records, 1127);
    // Ids by the hundred thousand, and texts that are no id.
    filter = {};
    // With a bound parameter for each, so many ids would pass SQLite's default limit. The last
    // text has quotes, a bracket and a byte that is not UTF-8, which would break a list made by
    // plain joining. Unknown ids are no error; they match no run, and south alone is counted.
    for (int i = 0; i < 100000; ++i)
        filter.ids.push_back(newRunId());
    filter.ids.push_back(south.id);
    filter.ids.push_back("\"]' OR 1=1 --\xff");
    EXPECT_EQ(store.summarize(filter, {}, '.').total.records, 127);
    EXPECT_EQ(store.list(filter).size(), 1u);
    filter = {};
    filter.station = "east";
    // Matching no run is not an error. The mean then has no value, because 0 would be a real
    // power.
    const Summary none = store.summarize(filter, {}, '.');
    EXPECT_TRUE(none.wavelengths.empty());
    EXPECT_EQ(none.total.records, 0);
    EXPECT_FALSE(none.total.meanDbm);
}
