#include "core/grading.h"
#include "core/numtext.h"
#include "core/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

using namespace druvin;

namespace {

Table powers(std::initializer_list<const char *> texts)
{
    Table t;
    int r = 1;
    for (const char *p : texts) {
        if (r > 1)
            t.addRow();
        t.setCell(3, r++, p);
    }
    return t;
}

} // namespace

TEST(Grading, DeviationAndVerdictPerRow)
{
    Table t = powers({"-12,34", "-20", "", ">5", "-20,5", "5"});
    t.setCell(4, 3, "keep");
    t.setCell(4, 4, "keep");
    t.setUnsaved(false);
    const GradeOutcome o = gradeTable(t, "-20", "OK", "BAD", ',');
    ASSERT_TRUE(o.ok);
    const char *expected[][2] = {{"7,66", "OK"}, {"0", "OK"},     {"keep", ""},
                                 {"keep", ""},   {"-0,5", "BAD"}, {"25", "OK"}};
    for (int r = 1; r <= 6; ++r) {
        EXPECT_EQ(t.cell(4, r), expected[r - 1][0]) << r;
        EXPECT_EQ(t.cell(5, r), expected[r - 1][1]) << r;
    }
    EXPECT_EQ(t.cell(3, 4), ">5");
    EXPECT_FALSE(t.unsaved());
}

TEST(Grading, RegradeOverwritesAndEmptyFailText)
{
    Table t = powers({"-3.5", "6"});
    ASSERT_TRUE(gradeTable(t, "-20", "P", "F", '.').ok);
    ASSERT_TRUE(gradeTable(t, "5", "P", "", '.').ok);
    EXPECT_EQ(t.cell(4, 1), "-8.5");
    EXPECT_EQ(t.cell(5, 1), "");
    EXPECT_EQ(t.cell(4, 2), "1");
    EXPECT_EQ(t.cell(5, 2), "P");
}

TEST(Grading, BadPowerStopsAtItsRow)
{
    Table t = powers({"-1", "-12.65", "-2"});
    const GradeOutcome o = gradeTable(t, "0", "P", "F", ',');
    EXPECT_TRUE(t.cell(5, 1) == "F");
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.failedRow, 2);
    EXPECT_EQ(o.error, "'-12.65' is not a valid floating point value");
    EXPECT_EQ(t.cell(4, 2), "");
    EXPECT_EQ(t.cell(5, 3), "");
}

TEST(Grading, EmptyTableGradesNothing)
{
    Table t;
    EXPECT_TRUE(gradeTable(t, "not a number", "P", "F", '.').ok);
    EXPECT_TRUE(t.isEmpty());
}

TEST(Grading, LongAndBorderPowersGradedWithExtendedPrecision)
{
    const std::string thirds = "0," + std::string(20000, '3');
    const struct {
        std::string power;
        const char *threshold;
        const char *deviation;
        const char *verdict;
    } cases[] = {
        // The worked examples.
        {"-12,34", "-20", "7,66", "P"},
        {"-20", "-20", "0", "P"},
        {"-3,5", "5", "-8,5", "F"},
        // No residue of a double conversion.
        {"-20,11", "-20", "-0,11", "F"},
        {"-19,93", "-20", "0,07", "P"},
        {"-60,51", "-60", "-0,51", "F"},
        // Just off the threshold: the 64-bit value decides, not the double.
        {"4,999999999999999999", "5", "-8,67361737988404E-19", "F"},
        {"-20,0000000000000001", "-20", "-1,00613961606655E-16", "F"},
        {"5,0000000000000000003", "5", "4,33680868994202E-19", "P"},
        {"5,0000000000000000001", "5", "0", "P"},
        {"4,99999999999999999978315956550289911319850943982601165771484375", "5", "0", "P"},
        {"4,999999999999999999783159565502899113198509439826011657714843749", "5", "-4,33680868994202E-19", "F"},
        {"  +5,00000000000000000000000000000000000000001E0 ", "5", "0", "P"},
        // Tiny values keep their sign for the verdict though the deviation rounds to 0.
        {"1E-20", "0", "1E-20", "P"},
        {"-1E-20", "0", "-1E-20", "F"},
        {"-1E-400", "0", "0", "F"},
        {"-1E-5000", "0", "0", "P"},
        {"-0", "0", "0", "P"},
        {thirds, "0", "0,333333333333333", "P"},
        {thirds, "1", "-0,666666666666667", "F"},
    };
    for (const auto &c : cases) {
        Table t = powers({c.power.c_str()});
        ASSERT_TRUE(gradeTable(t, c.threshold, "P", "F", ',').ok) << c.power;
        EXPECT_EQ(t.cell(4, 1), c.deviation) << c.power << " at " << c.threshold;
        EXPECT_EQ(t.cell(5, 1), c.verdict) << c.power << " at " << c.threshold;
    }
}

#if LDBL_MANT_DIG == 64
// Where long double is the 64-bit-significand format, the deviation and the
// verdict can be computed directly: every power the decoder writes, at every
// threshold, must grade the same.
TEST(Grading, EveryDecodedPowerAtEveryThresholdMatchesExtendedPrecision)
{
    std::set<std::string> distinct;
    for (int raw = 0; raw <= 65535; ++raw)
        distinct.insert(powerText(static_cast<std::uint16_t>(raw), ','));
    distinct.erase(">5");
    const std::vector<std::string> texts(distinct.begin(), distinct.end());
    ASSERT_GT(texts.size(), 6500u);
    Table t;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0)
            t.addRow();
        t.setCell(3, static_cast<int>(i) + 1, texts[i]);
    }
    for (int threshold = ThresholdMin; threshold <= ThresholdMax; ++threshold) {
        ASSERT_TRUE(gradeTable(t, std::to_string(threshold), "P", "F", ',').ok);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            std::string dotted = texts[i];
            std::replace(dotted.begin(), dotted.end(), ',', '.');
            const long double p = std::strtold(dotted.c_str(), nullptr);
            volatile long double d = p - static_cast<long double>(threshold);
            const int r = static_cast<int>(i) + 1;
            ASSERT_EQ(t.cell(4, r), formatGeneral(static_cast<double>(d), ',')) << texts[i] << " at " << threshold;
            ASSERT_EQ(t.cell(5, r), p >= threshold ? "P" : "F") << texts[i] << " at " << threshold;
        }
    }
}
#endif
