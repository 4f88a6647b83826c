#include "core/grading.h"
#include "core/summary.h"
#include "core/thresholds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace druvin;

namespace {

// Rows of {wavelength, power, deviation}.
Table table(const std::vector<std::vector<const char *>> &rows)
{
    Table t;
    int r = 1;
    for (const auto &row : rows) {
        if (r > 1)
            t.addRow();
        t.setCell(Table::NumberColumn, r, std::to_string(r));
        t.setCell(Table::WavelengthColumn, r, row[0]);
        t.setCell(Table::PowerColumn, r, row[1]);
        if (row.size() > 2)
            t.setCell(Table::DeviationColumn, r, row[2]);
        ++r;
    }
    return t;
}

} // namespace

TEST(Thresholds, ReadsPlainAndPerWavelength)
{
    struct Case {
        std::vector<const char *> given;
        const char *error; // a part of the message, or null
    };
    const Case cases[] = {
        {{"-20", "1550=-22", "1310=5"}, nullptr},
        {{"-60"}, nullptr},
        {{"-61"}, "'-61' is not a whole number from -60 to 5"},
        {{"6"}, "from -60 to 5"},
        {{"-20.5"}, "from -60 to 5"},
        {{"1550="}, "'' is not a whole number"},
        {{"=-20"}, "wavelength '' is not a whole positive number"},
        {{"0=-20"}, "wavelength '0'"},
        {{"abc=-20"}, "wavelength 'abc'"},
        {{"-20", "-21"}, "every wavelength is given already"},
        {{"1550=-20", "1550=-21"}, "for 1550 nm is given already"},
    };
    for (const Case &c : cases) {
        Thresholds t;
        std::string error;
        bool ok = true;
        for (const char *g : c.given)
            ok = ok && t.add(g, error);
        if (c.error) {
            EXPECT_FALSE(ok) << c.given.back();
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        } else {
            EXPECT_TRUE(ok) << error;
        }
    }
    Thresholds t;
    std::string error;
    ASSERT_TRUE(t.add("1550=-22", error));
    EXPECT_FALSE(t.forWavelength("1310"));
    ASSERT_TRUE(t.add("-20", error));
    EXPECT_EQ(t.forWavelength("1550"), -22);
    EXPECT_EQ(t.forWavelength(" 1550"), -22);
    EXPECT_EQ(t.forWavelength("1310"), -20);
    EXPECT_EQ(t.forWavelength(""), -20);
}

TEST(Grading, PerWavelengthMatchesPlainGradingRowByRow)
{
    const Table original = table({{"1310", "-21,5"}, {"1550", "-21,5"}, {"850", ">5"}, {"1550", ""},
                                  {"1625", "-20"}, {"1550", "-22,000000000000000001"}});
    Thresholds thresholds;
    std::string error;
    ASSERT_TRUE(thresholds.add("-20", error));
    ASSERT_TRUE(thresholds.add("1550=-22", error));
    Table graded = original;
    ASSERT_TRUE(gradeTable(graded, thresholds, "P", "F", ',').ok);

    // Each row as the one-threshold grading gives it at that row's threshold.
    Table at20 = original;
    Table at22 = original;
    ASSERT_TRUE(gradeTable(at20, "-20", "P", "F", ',').ok);
    ASSERT_TRUE(gradeTable(at22, "-22", "P", "F", ',').ok);
    for (int r = 1; r < graded.rowCount(); ++r) {
        const Table &expected = graded.cell(Table::WavelengthColumn, r) == "1550" ? at22 : at20;
        for (int c = 0; c < Table::Columns; ++c)
            EXPECT_EQ(graded.cell(c, r), expected.cell(c, r)) << "row " << r << " column " << c;
    }
    EXPECT_EQ(graded.cell(Table::DeviationColumn, 2), "0,5");
    EXPECT_EQ(graded.cell(Table::VerdictColumn, 1), "F");
    EXPECT_EQ(graded.cell(Table::VerdictColumn, 6), "F");
}

TEST(Grading, PerWavelengthFailureChangesNothing)
{
    struct Case {
        const char *given[2];
        int row;
        const char *error;
    };
    const Case cases[] = {
        {{"1310=-20", nullptr}, 3, "no threshold is given for its wavelength '1550'"},
        {{"-20", nullptr}, 4, "'-1.5' is not a valid floating point value"},
    };
    for (const Case &c : cases) {
        Table t = table({{"1310", "-10"}, {"1310", ">5"}, {"1550", "-30"}, {"1310", "-1.5"}});
        Thresholds thresholds;
        std::string error;
        for (const char *g : c.given) {
            if (g) {
                ASSERT_TRUE(thresholds.add(g, error));
            }
        }
        const GradeOutcome o = gradeTable(t, thresholds, "P", "F", ',');
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.failedRow, c.row);
        EXPECT_EQ(o.error, c.error);
        for (int r = 1; r < t.rowCount(); ++r)
            EXPECT_EQ(t.cell(Table::DeviationColumn, r), "") << r;
    }
}

TEST(Summary, CountsAndPowersPerWavelength)
{
    // Wavelengths out of order, one given twice in a row apart, a text one.
    const Table t = table({{"1550", "-12,5", "2,5"},
                           {"850", "-3", "-1"},
                           {"1550", ">5"},
                           {"1310", "-40,25", "-20,25"},
                           {"1550", "-30,75", "-10,75"},
                           {"", "", ""},
                           {"1550", "", "0"},
                           {"x", "-1"},
                           {"1310", "-10"}});
    Summary s;
    GradeOutcome o;
    ASSERT_TRUE(summarize(t, ',', s, o));
    ASSERT_EQ(s.wavelengths.size(), 4u);
    const char *order[] = {"850", "1310", "1550", "x"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(s.wavelengths[static_cast<std::size_t>(i)].wavelength, order[i]);

    const PowerSummary &w1550 = s.wavelengths[2].power;
    EXPECT_EQ(w1550.records, 3);
    EXPECT_EQ(w1550.overRange, 1);
    EXPECT_EQ(w1550.graded, 3); // a deviation without a power counts as graded
    EXPECT_EQ(w1550.pass, 2);   // 0 passes
    EXPECT_EQ(w1550.fail, 1);
    EXPECT_EQ(w1550.minText, "-30,75");
    EXPECT_EQ(w1550.maxText, "-12,5");
    EXPECT_DOUBLE_EQ(*w1550.meanDbm, -21.625);

    const PowerSummary &total = s.total;
    EXPECT_EQ(total.records, 7);
    EXPECT_EQ(total.overRange, 1);
    EXPECT_EQ(total.graded, 5);
    EXPECT_EQ(total.pass, 2);
    EXPECT_EQ(total.fail, 3);
    EXPECT_EQ(total.minText, "-40,25");
    EXPECT_EQ(total.maxText, "-1");
}

TEST(Summary, BatchesAddUpToTheWhole)
{
    const Table first = table({{"1310", "-1", "1"}, {"1550", "-2,5", "-0,5"}});
    const Table second = table({{"1550", "-7", "-5"}, {"1310", ">5"}});
    SummaryBuilder builder(',');
    ASSERT_TRUE(builder.add(first).ok);
    ASSERT_TRUE(builder.add(second).ok);
    const std::string json = summaryJson(builder.summary(), ',');
    EXPECT_EQ(json,
              "{\"wavelengths\": ["
              "{\"wavelength_nm\": 1310, \"records\": 2, \"over_range\": 1, \"graded\": 1, \"pass\": 1, \"fail\": 0, "
              "\"power_min_dbm\": -1, \"power_mean_dbm\": -1, \"power_max_dbm\": -1}, "
              "{\"wavelength_nm\": 1550, \"records\": 2, \"over_range\": 0, \"graded\": 2, \"pass\": 0, \"fail\": 2, "
              "\"power_min_dbm\": -7, \"power_mean_dbm\": -4.75, \"power_max_dbm\": -2.5}], "
              "\"total\": {\"records\": 4, \"over_range\": 1, \"graded\": 3, \"pass\": 1, \"fail\": 2, "
              "\"power_min_dbm\": -7, \"power_mean_dbm\": -3.5, \"power_max_dbm\": -1}}\n");
}

TEST(Summary, JsonNullsAndOddWavelengths)
{
    const Table t = table({{"", ">5"}, {"a\"b", ">5"}});
    Summary s;
    GradeOutcome o;
    ASSERT_TRUE(summarize(t, '.', s, o));
    EXPECT_EQ(summaryJson(s, '.'),
              "{\"wavelengths\": ["
              "{\"wavelength_nm\": null, \"records\": 1, \"over_range\": 1, \"graded\": 0, \"pass\": 0, \"fail\": 0, "
              "\"power_min_dbm\": null, \"power_mean_dbm\": null, \"power_max_dbm\": null}, "
              "{\"wavelength_nm\": \"a\\\"b\", \"records\": 1, \"over_range\": 1, \"graded\": 0, \"pass\": 0, "
              "\"fail\": 0, \"power_min_dbm\": null, \"power_mean_dbm\": null, \"power_max_dbm\": null}], "
              "\"total\": {\"records\": 2, \"over_range\": 2, \"graded\": 0, \"pass\": 0, \"fail\": 0, "
              "\"power_min_dbm\": null, \"power_mean_dbm\": null, \"power_max_dbm\": null}}\n");
    Table empty;
    ASSERT_TRUE(summarize(empty, '.', s, o));
    EXPECT_EQ(summaryJson(s, '.'), "{\"wavelengths\": [], \"total\": {\"records\": 0, \"over_range\": 0, "
                                   "\"graded\": 0, \"pass\": 0, \"fail\": 0, \"power_min_dbm\": null, "
                                   "\"power_mean_dbm\": null, \"power_max_dbm\": null}}\n");
}

TEST(Summary, PowerThatIsNoNumberStops)
{
    const Table t = table({{"1310", "-1"}, {"1310", "-12.65"}});
    Summary s;
    GradeOutcome o;
    EXPECT_FALSE(summarize(t, ',', s, o));
    EXPECT_EQ(o.failedRow, 2);
    EXPECT_EQ(o.error, "'-12.65' is not a valid floating point value");
}

TEST(Summary, TextTableIsAligned)
{
    const Table t = table({{"1550", "-12,5", "2,5"}, {"850", "-3,333", "-1"}, {"850", ">5"}});
    Summary s;
    GradeOutcome o;
    ASSERT_TRUE(summarize(t, ',', s, o));
    EXPECT_EQ(summaryText(s, ','),
              "Wavelength  Records  Over range  Graded  Pass  Fail  Min dBm  Mean dBm  Max dBm\n"
              "850 nm            2           1       1     0     1   -3,333     -3,33   -3,333\n"
              "1550 nm           1           0       1     1     0    -12,5    -12,50    -12,5\n"
              "Total             3           1       2     1     1    -12,5     -7,92   -3,333\n");
}

TEST(Summary, MeanTextHasTwoDecimals)
{
    const std::pair<double, const char *> cases[] = {
        {-21.2, "-21,20"}, {-0.004, "0,00"}, {-0.005, "-0,01"}, {3, "3,00"}, {-12.345, "-12,35"}, {0.1, "0,10"}};
    for (const auto &[mean, text] : cases)
        EXPECT_EQ(meanText(mean, ','), text) << mean;
}
