#include "grading.h"

#include <gtest/gtest.h>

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
    const char *expected[][2] = {{"7,66", "OK"}, {"0", "OK"}, {"keep", ""}, {"keep", ""}, {"-0,5", "BAD"}, {"25", "OK"}};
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
