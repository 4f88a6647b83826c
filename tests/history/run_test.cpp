/*
 * Checks the conversions around a run: ISO times to UTC milliseconds, new run ids against their
 * format check, and a downloaded block into number records and a text record file. The time and id
 * tests mostly compare literal text with fixed results. The record tests build a block, then
 * compare blockRecords with the rows of decodeBlockRows, or runRecordFile with the exact text
 * expected. Each test makes its own data, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/block.h"
#include "core/numtext.h"
#include "core/table.h"
#include "history/run_id.h"
#include "history/run_records.h"
#include "history/timestamp.h"
#include "support.h"

using namespace druvin;
using namespace druvin::history;

TEST(HistoryTime, ReadsIsoTimesWithTheirOffset)
{
    struct Case {
        const char *text;
        std::optional<std::int64_t> ms;
    };
    // Several rows name one instant: 09:14:03.120+03:00, 06:14:03.12Z and 20:44:03.120-09:30 of
    // the day before are all 06:14:03.120 UTC. Digits past the millisecond are dropped, not
    // rounded: .1209999 stays 120.
    const Case cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"1970-01-01T03:00:00+03:00", 0},
        {"1969-12-31T23:59:59.999Z", -1},
        {"2026-12-17T09:14:03.120+03:00", 1797488043120},
        {"2026-12-17T06:14:03.12Z", 1797488043120},
        {"2026-12-17T06:14:03.1209999Z", 1797488043120},
        {"2026-12-16T20:44:03.120-09:30", 1797488043120},
        {"2024-02-29T00:00:00Z", 1709164800000},
        {"9999-12-31T23:59:59.999+23:59", 253402214459999},
        {"0001-01-01T00:00:00Z", -62135596800000},
        {"0000-01-01T00:00:00Z", std::nullopt}, // a server takes the years 0001 to 9999
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2026-13-01T00:00:00Z", std::nullopt},
        {"2026-12-17T24:00:00Z", std::nullopt},
        {"2026-12-17T09:14:60Z", std::nullopt},
        {"2026-12-17T09:14:03", std::nullopt}, // no offset: no one knows when
        {"2026-12-17T09:14:03.Z", std::nullopt},
        {"2026-12-17T09:14:03+0300", std::nullopt},
        {"2026-12-17T09:14:03+24:00", std::nullopt},
        {"2026-12-17 09:14:03Z", std::nullopt},
        {"2026-12-17T09:14:03Z ", std::nullopt},
        {"2026-12-17", std::nullopt},
        {"", std::nullopt},
        {"2026-12-17T09:14:03\xffZ", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(utcMilliseconds(c.text), c.ms) << c.text;
}

TEST(HistoryTime, LocalTimestampReadsBackAsTheSameInstant)
{
    using namespace std::chrono;
    const system_clock::time_point when{milliseconds(1797488043120)};
    const std::string text = localTimestamp(when);
    // 29 is the length of a form such as 2026-12-17T09:14:03.120+03:00. The offset depends on the
    // machine's time zone, so only length and instant are checked.
    EXPECT_EQ(text.size(), 29u) << text;
    EXPECT_EQ(utcMilliseconds(text), 1797488043120) << text;
}

TEST(HistoryRunId, NewIdsAreLowerCaseUuidsAndDiffer)
{
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string id = newRunId();
        EXPECT_TRUE(isRunId(id)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 1000u);
    // The second text has the 36 characters of an id but no hyphens; the others fail by being
    // empty, a short first group, capitals, a letter past f, or one digit too many.
    for (const char *bad : {"", "0123456789abcdef0123456789abcdef0123", "0123456-89ab-cdef-0123-456789abcdef",
                            "01234567-89AB-cdef-0123-456789abcdef", "01234567-89ab-cdef-0123-456789abcdeg",
                            "01234567-89ab-cdef-0123-456789abcdef0"})
        EXPECT_FALSE(isRunId(bad)) << bad;
}

TEST(HistoryRunRecords, AreTheDecodedRowsAsNumbers)
{
    const auto block = fixtures::edgeBlock();
    const std::vector<RunRecord> records = blockRecords(block.data());
    const std::vector<Table::Row> rows = decodeBlockRows(block.data(), '.');
    ASSERT_EQ(records.size(), rows.size());
    int overRange = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(std::to_string(records[i].slot), rows[i][Table::NumberColumn]);
        EXPECT_EQ(std::to_string(records[i].wavelengthNm), rows[i][Table::WavelengthColumn]);
        const std::string &power = rows[i][Table::PowerColumn];
        // An over-range power has text but no number, so the record must leave it empty instead of
        // carrying a made-up value.
        if (power == OverRangeText) {
            EXPECT_FALSE(records[i].powerHundredths) << i;
            ++overRange;
        } else {
            ASSERT_TRUE(records[i].powerHundredths) << i;
            EXPECT_EQ(formatGeneral(*records[i].powerHundredths / 100.0, '.'), power);
        }
    }
    EXPECT_EQ(overRange, 12); // raws 65516 and 65535 at six wavelengths
}

TEST(HistoryRunRecords, RecordFileIsTheOneTheDownloadWrote)
{
    std::vector<std::uint8_t> block = emptyBlock();
    // Raw 60510 prints as 0, and 47860 is 12650 lower and prints as -12,65: a thousand raw steps
    // make one unit. Slots left empty between these give no record.
    writeSlot(block.data(), 1, {Nm1550, 47860});
    writeSlot(block.data(), 3, {Nm1625, 65535});
    writeSlot(block.data(), 1000, {Nm850, 60510});
    history::Run run = fixtures::sampleRun(block);
    // Eleven lines a record, CR LF, the download's own separator.
    const std::string empties = "\r\n\r\n\r\n\r\n\r\n\r\n\r\n";
    run.decimalSeparator = ',';
    EXPECT_EQ(runRecordFile(run), "\r\n1\r\n1550\r\n-12,65\r\n" + empties + "\r\n3\r\n1625\r\n>5\r\n" + empties +
                                      "\r\n1000\r\n850\r\n0\r\n" + empties);
    run.decimalSeparator = '.';
    // 19 characters reach through the first power and its CR LF: 2 + 1 + 2 + 4 + 2 + 6 + 2.
    EXPECT_EQ(runRecordFile(run).substr(0, 19), "\r\n1\r\n1550\r\n-12.65\r\n");
    // No record: the one blank row a download writes.
    run.block = emptyBlock();
    EXPECT_EQ(runRecordFile(run), "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
}
