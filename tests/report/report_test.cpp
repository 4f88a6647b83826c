// Writes report workbooks for check_workbooks.py to read back, and checks the
// failure paths, which need no spreadsheet reader.
#include "core/cp1251.h"
#include "core/table.h"
#include "report/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace druvin;
namespace fs = std::filesystem;

namespace {

// Drives writeReport from the outside: one test leaves workbooks in a folder for another program
// to read, while the fixture tests check refusals, what stays on disk and the removal of scratch
// folders. makeTable turns UTF-8 rows into CP1251 tables, and workbookCases pairs file names with
// functions that build such tables. The fixture gives a test a fresh folder of its own, so
// entries() can be compared with the complete expected listing and shows up any leftover. The
// workbook test needs DRUVIN_REPORT_DIR and empties that folder before writing.
const char *const kDate = "16.12.2026";

// Rows of report columns 1..5 in UTF-8; column 0 and the hidden cells get
// filler that must never reach the sheet.
Table makeTable(const std::vector<std::array<const char *, 5>> &rows)
{
    Table table;
    std::vector<Table::Row> data;
    for (const auto &texts : rows) {
        Table::Row row;
        row[0] = "hidden";
        // The input has no column 0, so text c goes to cell c + 1: texts[0] lands in cell 1 and
        // texts[4] in cell 5.
        for (int c = 0; c < 5; ++c)
            row[static_cast<std::size_t>(c) + 1] = cp1251::fromUtf8OrDie(texts[static_cast<std::size_t>(c)]);
        for (int c = 6; c < Table::Columns; ++c)
            row[static_cast<std::size_t>(c)] = "hidden";
        data.push_back(row);
    }
    table.assignRows(std::move(data));
    return table;
}

// Binary mode keeps the bytes as they are, so two reads are equal only if the contents are. A file
// that can't be opened reads as an empty string.
std::string readAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class ReportFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::path(::testing::TempDir()) / "report-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so pattern is a real path only
        // after this call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Names come without their folder and in the order the directory yields them, so a test that
    // expects more than one has to sort first.
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir_))
            names.push_back(e.path().filename().string());
        return names;
    }

    fs::path dir_;
};

struct WorkbookCase {
    const char *file;
    char separator;
    // A function rather than a table, so that a case's rows are built only when it is written, and
    // held no longer than that.
    std::function<Table()> table;
};

// The names and tables check_workbooks.py expects.
const std::vector<WorkbookCase> &workbookCases()
{
    static const std::vector<WorkbookCase> cases = {
        {"graded_dot.xlsx", '.',
         [] {
             return makeTable({{"1", "1310", "-12.34", "2.66", "Норма"},
                               {"2", "1550", ">5", "", ""},
                               {"3", "1550", "-45.5", "-30.5", "Брак"}});
         }},
        {"graded_comma.xlsx", ',',
         [] {
             return makeTable({{"1", "1310", "-12,34", "2,66", "Норма"},
                               {"2", "1550", ">5", "", ""},
                               {"3", "1550", "-45,5", "-30,5", "Брак"}});
         }},
        {"cleared.xlsx", '.',
         [] {
             Table t = makeTable({{"1", "1310", "-12.34", "2.66", "Норма"}});
             t.ClearTableRows();
             return t;
         }},
        {"texts.xlsx", '.',
         [] {
             Table t = makeTable({{"=1+1", "@SUM(A1)", "+x", "-x", "=A1"},
                                  {">5", "-", "+", "1.2.3", "12,5"},
                                  {" 7 ", "+3", "-0", "1e3", ".5"},
                                  {"1e999", "Норма", "", "", " "},
                                  {"", "", "", "", ""},
                                  {"", "", "", "", "Отклонение по мощности больше допустимого"}});
             t.setCell(3, 4, "\x98");
             t.setCell(4, 4, std::string(40000, '\xC6')); // Ж
             return t;
         }},
        {"escapes.xlsx", '.',
         [] {
             Table t = makeTable({{"", "", "_x005F_x0041_", "_x41_ _xZZZZ_", "__x0041__"}});
             t.setCell(1, 1, std::string("before\0after", 12));
             t.setCell(2, 1, "\x01\x1F\t_x0000_");
             return t;
         }},
        {"rows1000.xlsx", '.',
         [] {
             std::vector<Table::Row> rows(1000);
             for (int i = 1; i <= 1000; ++i) {
                 Table::Row &row = rows[static_cast<std::size_t>(i) - 1];
                 row[1] = std::to_string(i);
                 row[2] = "1550";
                 row[5] = cp1251::fromUtf8OrDie(i % 2 ? "Норма" : "Брак");
             }
             Table t;
             t.assignRows(std::move(rows));
             return t;
         }},
    };
    return cases;
}

} // namespace

// Produces the workbooks; run with DRUVIN_REPORT_DIR set, the checker reads them.
TEST(ReportWorkbooks, WritesEveryCase)
{
    const char *out = std::getenv("DRUVIN_REPORT_DIR");
    if (!out)
        GTEST_SKIP() << "DRUVIN_REPORT_DIR not set";
    // The whole folder goes, so a workbook left by an earlier run can't pass for one written now.
    fs::remove_all(out);
    fs::create_directories(out);
    for (const WorkbookCase &c : workbookCases()) {
        const fs::path path = fs::path(out) / c.file;
        // An earlier file at the path is replaced, not appended to.
        std::ofstream(path, std::ios::binary) << std::string(100000, 'j');
        std::string error;
        // EXPECT rather than ASSERT: a case that fails is reported by file name and the remaining
        // workbooks are still written.
        EXPECT_TRUE(writeReport(c.table(), path.string(), {kDate, c.separator}, error)) << c.file << ": " << error;
    }
}

TEST_F(ReportFolder, FailureNamesFileAndReason)
{
    // A folder standing at the report's own path gives the EISDIR case; the other case has no
    // parent folder and gives ENOENT.
    fs::create_directory(dir_ / "taken");
    const struct {
        fs::path path;
        const char *reason;
    } cases[] = {
        {dir_ / "missing" / "report.xlsx", std::strerror(ENOENT)},
        {dir_ / "taken", std::strerror(EISDIR)},
    };
    for (const auto &c : cases) {
        std::string error;
        EXPECT_FALSE(writeReport(Table(), c.path.string(), {kDate, '.'}, error));
        EXPECT_NE(error.find("\"" + c.path.string() + "\""), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // Neither failure may leave a temporary file behind or create the missing folder.
    EXPECT_EQ(entries(), std::vector<std::string>{"taken"});
    EXPECT_TRUE(fs::is_directory(dir_ / "taken"));
}

TEST_F(ReportFolder, FailedWriteKeepsEarlierFile)
{
    const fs::path path = dir_ / "report.xlsx";
    std::string error;
    ASSERT_TRUE(writeReport(Table(), path.string(), {kDate, '.'}, error)) << error;
    const std::string before = readAll(path);
    // Owner read and write only, unlike the 0644 a new file gets under the common umask 022, so a
    // rewrite that drops the old mode shows up in the last check.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);

    // No spreadsheet cell holds this title, so the write fails halfway.
    const ReportOptions tooLong{std::string(40000, '1'), '.'};
    // The title has 40000 characters, while an xlsx cell takes at most 32767.
    EXPECT_FALSE(writeReport(Table(), path.string(), tooLong, error));
    EXPECT_NE(error.find(path.string()), std::string::npos) << error;
    EXPECT_EQ(readAll(path), before);
    // The listing has to be exact: a half-written temporary file beside the report would fail here
    // even with the old bytes intact.
    EXPECT_EQ(entries(), std::vector<std::string>{"report.xlsx"});

    // A successful rewrite keeps the file's permissions.
    ASSERT_TRUE(writeReport(Table(), path.string(), {kDate, '.'}, error)) << error;
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ReportFolder, MoreRecordsThanASheetHoldsIsRefusedUpFront)
{
    Table table;
    // The smallest count that must be refused: an xlsx sheet has 1048576 rows, and the limit in
    // the message, 1048573, is three below that.
    table.assignRows(std::vector<Table::Row>(1048574));
    const fs::path path = dir_ / "big.xlsx";
    std::string error;
    EXPECT_FALSE(writeReport(table, path.string(), {kDate, '.'}, error));
    EXPECT_NE(error.find("at most 1048573 records"), std::string::npos) << error;
    // Not even an empty file may appear at the path.
    EXPECT_TRUE(entries().empty());
}

// A report killed while the library named a scratch file leaves it in the
// report's own scratch folder; the next report removes folders nobody holds
// and leaves a running report's alone.
TEST_F(ReportFolder, ScratchFoldersOfKilledReportsGoWithTheNext)
{
    const fs::path abandoned = dir_ / "druvin-scratch-Abc123";
    const fs::path held = dir_ / "druvin-scratch-Def456";
    fs::create_directory(abandoned);
    fs::create_directory(held);
    std::ofstream(abandoned / "tmp.AbCdEfGhIj") << "scratch";
    // flock works on an open descriptor, and a folder can only be opened for reading. The lock
    // belongs to this opening of the folder, so code that opens it again meets the lock even
    // within the same process.
    const int lock = ::open(held.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);

    const char *saved = std::getenv("TMPDIR");
    // Copied before setenv, which may invalidate the pointer from getenv. The pointer itself still
    // tells an unset variable from an empty one.
    const std::string savedValue = saved ? saved : "";
    ::setenv("TMPDIR", dir_.c_str(), 1);
    std::string error;
    // The result is kept and asserted later, so that TMPDIR is restored and the lock released even
    // when the write fails.
    const bool written =
        writeReport(makeTable({{"1", "1310", "-3.5", "", ""}}), (dir_ / "r.xlsx").string(), {kDate, '.'}, error);
    if (saved)
        ::setenv("TMPDIR", savedValue.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    ::close(lock);

    ASSERT_TRUE(written) << error;
    std::vector<std::string> left = entries();
    std::sort(left.begin(), left.end());
    // The unlocked folder is gone together with the file in it, and the new report has left no
    // scratch folder of its own.
    EXPECT_EQ(left, (std::vector<std::string>{"druvin-scratch-Def456", "r.xlsx"}));
}
