#include "core/record_export.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/cp1251.h"
#include "core/numtext.h"

using namespace druvin;

namespace {

Table::Row row(std::initializer_list<const char *> shown, const char *hidden = "")
{
    Table::Row r;
    std::size_t c = 1;
    for (const char *text : shown)
        r[c++] = cp1251::fromUtf8OrDie(text);
    r[0] = hidden;
    r[6] = hidden;
    return r;
}

std::string exported(ExportFormat format, char separator, const std::vector<Table::Row> &rows)
{
    RecordExport e(format, separator);
    std::string out = e.head();
    for (const Table::Row &r : rows) {
        RowArena::Cells cells;
        std::copy(r.begin(), r.end(), cells.begin());
        e.appendRow(cells, out);
    }
    return out + e.tail();
}

} // namespace

TEST(PlainNumberText, KeepsTheDigitsInThePlainForm)
{
    struct Case {
        const char *text;
        char separator;
        const char *plain; // nullptr: not a number
    };
    const Case cases[] = {
        {"-5,13", ',', "-5.13"},    {" +007,50 ", ',', "7.50"},
        {",5", ',', "0.5"},         {"5,", ',', "5"},
        {"1,5E-05", ',', "1.5E-5"}, {"2e+3", '.', "2E3"},
        {"1E0", '.', "1"},          {"-0", '.', "-0"},
        {"000", '.', "0"},          {"20.000015", '.', "20.000015"},
        {"-5.13", ',', nullptr},    {">5", '.', nullptr},
        {"", '.', nullptr},         {"1e999", '.', nullptr},
        {"5 5", '.', nullptr},      {"Норма", '.', nullptr},
        {"-", '.', nullptr},
    };
    for (const Case &c : cases) {
        std::string out = "old";
        const bool ok = plainNumberText(cp1251::fromUtf8OrDie(c.text), c.separator, out);
        EXPECT_EQ(ok, c.plain != nullptr) << c.text;
        if (ok && c.plain) {
            EXPECT_EQ(out, c.plain) << c.text;
        }
    }
}

TEST(RecordExport, CsvQuotesAndSeparators)
{
    const std::vector<Table::Row> rows = {
        row({"1", "850", "-60,51", "-40,51", "Брак"}),
        row({"", "", "", "", ""}, "hidden cells do not count"),
        row({"9", "1625", ">5"}),
        row({"12", "1550", "1,5E-5", "a,b", "say \"ok\""}),
        row({"", "", "-1.5"}),
    };
    EXPECT_EQ(exported(ExportFormat::Csv, ',', rows), "number,wavelength_nm,power_dbm,deviation_db,verdict\r\n"
                                                      "1,850,-60.51,-40.51,Брак\r\n"
                                                      "9,1625,>5,,\r\n"
                                                      "12,1550,1.5E-5,\"a,b\",\"say \"\"ok\"\"\"\r\n"
                                                      ",,-1.5,,\r\n");
    EXPECT_EQ(exported(ExportFormat::Csv, '.', {row({"2", "850", "-1,5", "", "x\r\ny"})}),
              "number,wavelength_nm,power_dbm,deviation_db,verdict\r\n"
              "2,850,\"-1,5\",,\"x\r\ny\"\r\n");
}

TEST(RecordExport, JsonNumbersStringsAndNulls)
{
    const std::vector<Table::Row> rows = {
        row({"1", "850", "-60,51", "-40,51", "Брак"}),
        row({"", "", "", "", ""}),
        row({"9", "1625", ">5"}),
        row({"012", " 1550 ", "1,50E-05", "-0", "\"q\\\t"}),
    };
    EXPECT_EQ(exported(ExportFormat::Json, ',', rows),
              "[\n"
              "{\"number\": 1, \"wavelength_nm\": 850, \"power_dbm\": -60.51, \"deviation_db\": -40.51, "
              "\"verdict\": \"Брак\"},\n"
              "{\"number\": 9, \"wavelength_nm\": 1625, \"power_dbm\": \">5\", \"deviation_db\": null, "
              "\"verdict\": null},\n"
              "{\"number\": 12, \"wavelength_nm\": 1550, \"power_dbm\": 1.50E-5, \"deviation_db\": -0, "
              "\"verdict\": \"\\\"q\\\\\\u0009\"}\n"
              "]\n");
}

TEST(RecordExport, NoRowsIsAHeaderOrAnEmptyArray)
{
    const std::vector<Table::Row> blank = {row({}, "hidden")};
    EXPECT_EQ(exported(ExportFormat::Csv, '.', blank), "number,wavelength_nm,power_dbm,deviation_db,verdict\r\n");
    EXPECT_EQ(exported(ExportFormat::Json, '.', blank), "[]\n");
}
