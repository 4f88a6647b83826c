#include "core/grading.h"
#include "core/summary.h"
#include "core/thresholds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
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
        {{"=-20"}, "wavelength '' is not a whole number from 1 to 2147483647"},
        {{"2147483648=-20"}, "wavelength '2147483648' is not a whole number from 1 to 2147483647"},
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
    EXPECT_EQ(w1550.graded, 2); // a deviation without a power grades nothing
    EXPECT_EQ(w1550.pass, 1);
    EXPECT_EQ(w1550.fail, 1);
    EXPECT_EQ(w1550.minText, "-30,75");
    EXPECT_EQ(w1550.maxText, "-12,5");
    EXPECT_DOUBLE_EQ(*w1550.meanDbm, -21.625);
    EXPECT_EQ(w1550.meanHundredths, "-2163");

    const PowerSummary &total = s.total;
    EXPECT_EQ(total.records, 7);
    EXPECT_EQ(total.overRange, 1);
    EXPECT_EQ(total.graded, 4);
    EXPECT_EQ(total.pass, 1);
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
              "\"power_min_dbm\": -1, \"power_mean_dbm\": -1.00, \"power_max_dbm\": -1}, "
              "{\"wavelength_nm\": 1550, \"records\": 2, \"over_range\": 0, \"graded\": 2, \"pass\": 0, \"fail\": 2, "
              "\"power_min_dbm\": -7, \"power_mean_dbm\": -4.75, \"power_max_dbm\": -2.5}], "
              "\"total\": {\"records\": 4, \"over_range\": 1, \"graded\": 3, \"pass\": 1, \"fail\": 2, "
              "\"power_min_dbm\": -7, \"power_mean_dbm\": -3.50, \"power_max_dbm\": -1}}\n");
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


namespace {

// The JSON values of `name` in order: the groups', then the total's.
std::vector<std::string> jsonValues(const std::string &json, const std::string &name)
{
    std::vector<std::string> out;
    const std::string key = "\"" + name + "\": ";
    for (std::size_t at = json.find(key); at != std::string::npos; at = json.find(key, at + 1)) {
        const std::size_t from = at + key.size();
        const std::size_t end = json[from] == '"' ? json.find('"', from + 1) + 1 : json.find_first_of(",}", from);
        out.push_back(json.substr(from, end - from));
    }
    return out;
}

Summary summaryOf(const Table &t, char separator)
{
    Summary s;
    GradeOutcome o;
    EXPECT_TRUE(summarize(t, separator, s, o)) << o.error;
    return s;
}

} // namespace

TEST(Summary, OneWavelengthIsOneGroup)
{
    const Table t = table({{"1550", "-10"}, {"01550", "-10"},   {" 1550", "-10"}, {"+1550", "-10"},
                           {"0x60E", "-10"}, {"$60E", "-10"},   {"1550.0", "-10"}, {"1550,0", "-10"},
                           {"-0", "-10"},    {"0", "-10"},      {"", "-10"},       {"1310", "-10"}});
    const Summary s = summaryOf(t, '.');
    const std::string json = summaryJson(s, '.');
    EXPECT_EQ(jsonValues(json, "wavelength_nm"),
              (std::vector<std::string>{"0", "1310", "1550", "null", "\"$60E\"", "\"0x60E\"", "\"1550,0\"",
                                         "\"1550.0\""}));
    EXPECT_EQ(jsonValues(json, "records"), (std::vector<std::string>{"2", "1", "4", "1", "1", "1", "1", "1", "12"}));
    // Only a wavelength is read as nm, each once.
    const std::string text = summaryText(s, '.');
    for (const char *label : {"\n1550 nm ", "\n0 nm ", "\n0x60E ", "\n1550.0 ", "\n(none) "})
        EXPECT_NE(text.find(label), std::string::npos) << label << "\n" << text;
    EXPECT_EQ(text.find("1550 nm"), text.rfind("1550 nm")) << text;
}

TEST(Thresholds, OneWavelengthRuleAndNoHexadecimal)
{
    struct Case {
        const char *given;
        const char *error; // a part of the message, or null
    };
    const Case cases[] = {
        {"01550=-20", nullptr},        {" +1310=-10", nullptr},      {"0x60E=-20", "wavelength '0x60E'"},
        {"$60E=-20", "wavelength '$60E'"}, {"1550.0=-20", "wavelength '1550.0'"}, {"0x5", "'0x5' is not a whole"},
        {"$5", "'$5' is not a whole"}, {"850=-0x14", "'-0x14' is not a whole"},
    };
    for (const Case &c : cases) {
        Thresholds t;
        std::string error;
        EXPECT_EQ(t.add(c.given, error), c.error == nullptr) << c.given;
        if (c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }

    Thresholds t;
    std::string error;
    ASSERT_TRUE(t.add("01550=-22", error));
    const std::pair<const char *, std::optional<int>> rows[] = {
        {"1550", -22},   {"+1550", -22},        {" 01550", -22},       {"0x60E", std::nullopt},
        {"$60E", std::nullopt}, {"1550.0", std::nullopt}, {"1550 ", std::nullopt},
    };
    for (const auto &[cell, threshold] : rows)
        EXPECT_EQ(t.forWavelength(cell), threshold) << cell;

    // Grading asks the same rule: a hexadecimal cell has no threshold.
    Table graded = table({{"+1550", "-21"}, {"0x60E", "-30"}});
    const GradeOutcome o = gradeTable(graded, t, "P", "F", '.');
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.failedRow, 2);
    EXPECT_EQ(o.error, "no threshold is given for its wavelength '0x60E'");
}

TEST(Summary, VerdictsCountOnlyBesideANumericPower)
{
    // Old deviations beside no measurement, and one graded row.
    const std::vector<std::vector<const char *>> rows = {
        {"1550", "", "-3"}, {"1550", ">5", "-1"}, {"1550", "-10", "2"}, {"1310", ">5", "0"}, {"1310", "", "x"}};
    Thresholds thresholds;
    std::string error;
    ASSERT_TRUE(thresholds.add("-20", error));
    for (const bool regrade : {false, true}) {
        Table t = table(rows);
        if (regrade) {
            ASSERT_TRUE(gradeTable(t, thresholds, "P", "F", '.').ok);
        }
        const std::string json = summaryJson(summaryOf(t, '.'), '.');
        EXPECT_EQ(jsonValues(json, "graded"), (std::vector<std::string>{"0", "1", "1"})) << json;
        EXPECT_EQ(jsonValues(json, "pass"), (std::vector<std::string>{"0", "1", "1"})) << json;
        EXPECT_EQ(jsonValues(json, "fail"), (std::vector<std::string>{"0", "0", "0"})) << json;
        EXPECT_EQ(jsonValues(json, "records"), (std::vector<std::string>{"1", "2", "3"})) << json;
    }
}

TEST(Summary, MeanIsExactRoundedHalfAwayFromZero)
{
    struct Case {
        std::vector<const char *> powers;
        const char *mean; // with a point
    };
    const Case cases[] = {
        {{"-22.00", "-21.99"}, "-22.00"},
        {{"1.00", "1.01"}, "1.01"},
        {{"-1.00", "-1.01"}, "-1.01"},
        {{"-0.005"}, "-0.01"},
        {{"-0.004"}, "0.00"},
        {{"-21.995"}, "-22.00"},
        {{"0.335", "0.335", "0.335"}, "0.34"},
        {{"5e-3"}, "0.01"},
        {{"2.5e-3", "0.0025"}, "0.00"},
        {{"1e300", "-1e300", "0.015"}, "0.01"},
        {{"1e-400", "0.01"}, "0.01"}, // below a double's range reads as zero
        {{"1.7e308", "1.7e308"}, "1.7E308"},
        {{"1.7976931348623157e308", "1.7976931348623157e308", "-1"}, "1.19846208990821E308"},
        {{"-1.7976931348623157e308", "-1.7976931348623157e308"}, "-1.79769313486232E308"},
        {{"123456789012.345"}, "123456789012.35"},
        {{"1e15", "-1"}, "499999999999999.50"},
        // Sums of short texts overflowing a machine integer, or too fine for one.
        {std::vector<const char *>(10, "999999999999999999"), "1E18"},
        {std::vector<const char *>(10, "-999999999999999999"), "-1E18"},
        {{"0.000000000000000001", "100000000000000"}, "50000000000000.00"},
        {{"0.000000000000000001", "1"}, "0.50"},
        {{"0.125", "-0.125", "0.125"}, "0.04"},
        {{"-0.125", "0.125", "-0.125", "0.005"}, "-0.03"},
        {{"-0.125"}, "-0.13"},
    };
    for (const Case &c : cases) {
        for (const char separator : {'.', ','}) {
            std::vector<std::vector<const char *>> rows;
            std::vector<std::string> texts;
            texts.reserve(c.powers.size());
            for (const char *p : c.powers) {
                texts.push_back(p);
                for (char &ch : texts.back())
                    ch = ch == '.' ? separator : ch;
            }
            for (const std::string &p : texts)
                rows.push_back({"1550", p.c_str()});
            const Summary s = summaryOf(table(rows), separator);
            ASSERT_TRUE(s.total.meanDbm) << c.mean;
            EXPECT_TRUE(std::isfinite(*s.total.meanDbm)) << c.mean;
            const std::string json = summaryJson(s, separator);
            EXPECT_EQ(jsonValues(json, "power_mean_dbm"), (std::vector<std::string>{c.mean, c.mean})) << json;
            std::string shown = c.mean;
            for (char &ch : shown)
                ch = ch == '.' ? separator : ch;
            const std::string text = summaryText(s, separator);
            const std::size_t total = text.find("\nTotal");
            ASSERT_NE(total, std::string::npos);
            EXPECT_NE(text.find(" " + shown + " ", total), std::string::npos) << c.mean << "\n" << text;
        }
    }
}

TEST(Summary, TextTableEscapesCellsAndStaysAligned)
{
    // A title change and a screen clear, a tab, and a byte Windows-1251 leaves undefined.
    const Table t = table({{"\x1b]0;t\x07\x1b[2J", "-1"}, {"a\tb\x98", "-2"}, {"1550", "-3"}});
    const std::string text = summaryText(summaryOf(t, '.'), '.');
    EXPECT_EQ(text,
              "Wavelength           Records  Over range  Graded  Pass  Fail  Min dBm  Mean dBm  Max dBm\n"
              "1550 nm                    1           0       0     0     0       -3     -3.00       -3\n"
              "\\x1B]0;t\\x07\\x1B[2J        1           0       0     0     0       -1     -1.00       -1\n"
              "a\\tb\xef\xbf\xbd                      1           0       0     0     0       -2     -2.00       -2\n"
              "Total                      3           0       0     0     0       -3     -2.00       -1\n");
}

TEST(Summary, ManyWavelengthsEachFindTheirGroup)
{
    constexpr int count = 20000;
    Table t;
    for (int r = 1; r <= count; ++r) {
        if (r > 1)
            t.addRow();
        // Every other row written with a leading zero: still its wavelength's group.
        t.setCell(Table::WavelengthColumn, r, (r % 2 ? "0" : "") + std::to_string(count - r + 1));
        t.setCell(Table::PowerColumn, r, "-1");
    }
    t.addRow();
    t.setCell(Table::WavelengthColumn, count + 1, "x");
    t.setCell(Table::PowerColumn, count + 1, "-1");
    const Summary s = summaryOf(t, '.');
    ASSERT_EQ(s.wavelengths.size(), static_cast<std::size_t>(count) + 1);
    for (int nm : {1, 2, 7777, count}) {
        const std::optional<std::size_t> g = s.groupOf(" +0" + std::to_string(nm));
        ASSERT_TRUE(g) << nm;
        EXPECT_EQ(s.wavelengths[*g].nm, nm);
        EXPECT_EQ(*g, static_cast<std::size_t>(nm - 1));
    }
    EXPECT_EQ(s.groupOf("x"), static_cast<std::size_t>(count));
    EXPECT_FALSE(s.groupOf("0"));
    EXPECT_FALSE(s.groupOf("y"));
}
