#include "core/cp1251.h"
#include "core/file_reading.h"
#include "core/file_replacement.h"
#include "core/line_reader.h"
#include "core/record_reader.h"
#include "core/records.h"
#include "core/settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace druvin;

TEST(Cp1251, EveryByteRoundTripsExcept0x98)
{
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        const std::string utf8 = cp1251::toUtf8(one);
        std::string back;
        // A shown text converts back whole, 0x98 included.
        std::string shownBack;
        ASSERT_TRUE(cp1251::fromShownUtf8(utf8, shownBack)) << b;
        EXPECT_EQ(shownBack, one) << b;
        if (b == 0x98) {
            EXPECT_EQ(utf8, "\xEF\xBF\xBD");
            EXPECT_FALSE(cp1251::fromUtf8(utf8, back));
            continue;
        }
        ASSERT_TRUE(cp1251::fromUtf8(utf8, back)) << b;
        EXPECT_EQ(back, one) << b;
    }
    EXPECT_EQ(cp1251::toUtf8("\xB9"), "№");
    EXPECT_EQ(cp1251::fromUtf8OrDie("Ёё€"), "\xA8\xB8\x88");
}

TEST(Cp1251, RejectsWhatItCannotHold)
{
    std::string out, bad;
    EXPECT_FALSE(cp1251::fromUtf8("ok 中", out, &bad));
    EXPECT_EQ(bad, "中");
    EXPECT_FALSE(cp1251::fromUtf8("\xC3", out));     // cut sequence
    EXPECT_FALSE(cp1251::fromUtf8("\xC0\xAF", out)); // overlong
}

TEST(LineReader, LineEndsCrAndCtrlZ)
{
    LineReader r(std::string_view("a\r\nb\nc\rd\r\n\r\ne\x1Aignored\r\n", 26));
    EXPECT_EQ(r.readLine(), "a");
    EXPECT_EQ(r.readLine(), "b");
    EXPECT_EQ(r.readLine(), "cd"); // a lone CR is dropped
    EXPECT_EQ(r.readLine(), "");
    EXPECT_FALSE(r.atEnd());
    EXPECT_EQ(r.readLine(), "e");
    EXPECT_TRUE(r.atEnd());
    EXPECT_EQ(r.readLine(), "");
    EXPECT_EQ(r.readLine(), "");

    const std::string longLine(1 << 20, 'x');
    LineReader l(longLine);
    EXPECT_EQ(l.readLine(), longLine);
    EXPECT_TRUE(l.atEnd());

    LineReader empty("");
    EXPECT_TRUE(empty.atEnd());
}

TEST(Records, RoundTripKeepsEveryCellByteForByte)
{
    Table t;
    t.addRow();
    for (int r = 1; r <= 2; ++r)
        for (int c = 0; c < Table::Columns; ++c)
            t.setCell(c, r, std::string("\x98\xB9 ") + std::to_string(r * 100 + c));
    t.setCell(4, 2, "");
    const std::string file = serializeRecords(t);
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 22);
    Table back;
    parseRecords(file, back);
    ASSERT_EQ(back.rowCount(), 3);
    for (int r = 1; r <= 2; ++r)
        EXPECT_EQ(back.row(r), t.row(r));
    EXPECT_EQ(serializeRecords(Table()), "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
}

TEST(Records, ShortAndOddFiles)
{
    const struct {
        std::string data;
        int rows;
    } cases[] = {
        {"", 1},
        {std::string("\r\n") + "1\r\n850\r\n-1\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n" + "\r\n", 2}, // extra empty line
        {"a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl\nm\nn\no\n", 2},                                 // 15 lines
    };
    for (const auto &c : cases) {
        Table t;
        t.setUnsaved(true);
        parseRecords(c.data, t);
        EXPECT_EQ(t.rowCount(), c.rows + 1) << c.data;
        EXPECT_TRUE(t.unsaved());
    }
    Table t;
    parseRecords("a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl\nm\nn\no\n", t);
    EXPECT_EQ(t.cell(0, 2), "l");
    EXPECT_EQ(t.cell(3, 2), "o");
    EXPECT_EQ(t.cell(4, 2), "");
    EXPECT_EQ(t.cell(10, 2), "");
    Table extra;
    parseRecords(std::string("\r\n1\r\n850\r\n-1\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"), extra);
    EXPECT_TRUE(extra.row(2) == Table::Row());
}

TEST(Settings, ParseAndWrite)
{
    Settings s;
    std::string err;
    EXPECT_EQ(serializeSettings(s), "5\r\n\xC1\xF0\xE0\xEA\r\n\xCD\xEE\xF0\xEC\xE0\r\n");

    ASSERT_TRUE(parseSettings("-60\r\n  bad \r\n good  \r\nextra\r\n", s, err));
    EXPECT_EQ(s.threshold, -60);
    EXPECT_EQ(s.failText, "  bad ");
    EXPECT_EQ(s.passText, " good  ");
    EXPECT_EQ(serializeSettings(s), "-60\r\n  bad \r\n good  \r\n");

    ASSERT_TRUE(parseSettings("-20", s, err)); // missing lines read as empty
    EXPECT_EQ(s.threshold, -20);
    EXPECT_EQ(s.failText, "");

    ASSERT_TRUE(parseSettings("100\r\n", s, err)); // only an edited file: kept in range
    EXPECT_EQ(s.threshold, 5);
    ASSERT_TRUE(parseSettings("-1000\r\n", s, err));
    EXPECT_EQ(s.threshold, -60);
}

TEST(Settings, BadFirstLineChangesNothing)
{
    for (const char *data : {"", "five\r\nx\r\ny\r\n", "5.0\r\n"}) {
        Settings s;
        s.threshold = -7;
        std::string err;
        EXPECT_FALSE(parseSettings(data, s, err));
        EXPECT_EQ(err, "'" + LineReader(data).readLine() + "' is not a valid integer value");
        EXPECT_EQ(s.threshold, -7);
        EXPECT_EQ(s.failText, Settings().failText);
    }
}

TEST(Files, AtomicWriteKeepsOldFileOnFailureAndNamesIt)
{
    char dirTemplate[] = "/tmp/druvin-files-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate;
    const std::string path = dir + "/data.txt";
    std::string err, back;

    ASSERT_TRUE(writeFileAtomic(path, "old", err)) << err;
    ASSERT_TRUE(writeFileAtomic(path, "new\r\n", err)) << err;
    ASSERT_TRUE(readFile(path, back, err));
    EXPECT_EQ(back, "new\r\n");

    EXPECT_FALSE(writeFileAtomic(dir + "/missing/x.txt", "x", err));
    EXPECT_NE(err.find("missing/x.txt"), std::string::npos) << err;
    EXPECT_NE(err.find("No such file"), std::string::npos) << err;

    EXPECT_FALSE(readFile(dir + "/none.txt", back, err));
    EXPECT_NE(err.find("none.txt"), std::string::npos);
    EXPECT_FALSE(readFile(dir, back, err));

    // A device is written in place, never replaced; a full one reports why.
    if (access("/dev/full", W_OK) == 0) {
        EXPECT_FALSE(writeFileAtomic("/dev/full", "x", err));
        EXPECT_NE(err.find("No space left"), std::string::npos) << err;
        struct stat st {};
        ASSERT_EQ(stat("/dev/full", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
    // Through a symbolic link, the file it points at is replaced and the link stays.
    ASSERT_EQ(symlink(path.c_str(), (dir + "/link.txt").c_str()), 0);
    ASSERT_TRUE(writeFileAtomic(dir + "/link.txt", "new\r\n", err)) << err;
    struct stat lst {};
    ASSERT_EQ(lstat((dir + "/link.txt").c_str(), &lst), 0);
    EXPECT_TRUE(S_ISLNK(lst.st_mode));
    std::remove((dir + "/link.txt").c_str());
    ASSERT_TRUE(readFile(path, back, err));
    EXPECT_EQ(back, "new\r\n");
    std::remove(path.c_str());
    rmdir(dir.c_str());
}

// A killed save may leave its temporary behind; the next save in that folder
// removes it, but never one that a running save still holds.
TEST(Files, LeftTemporariesGoWithTheNextSave)
{
    char dirTemplate[] = "/tmp/druvin-stale-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate;
    const std::string stale = dir + "/.druvin-AbC123";
    const std::string held = dir + "/.druvin-XyZ789";
    const std::string other = dir + "/.druvin-notours";
    for (const std::string &p : {stale, held, other})
        std::fclose(std::fopen(p.c_str(), "w"));
    const int holder = open(held.c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);

    std::string err;
    ASSERT_TRUE(writeFileAtomic(dir + "/data.txt", "new\r\n", err)) << err;
    EXPECT_NE(access(stale.c_str(), F_OK), 0);
    EXPECT_EQ(access(held.c_str(), F_OK), 0);
    EXPECT_EQ(access(other.c_str(), F_OK), 0);
    close(holder);
    for (const std::string &p : {held, other, dir + "/data.txt"})
        std::remove(p.c_str());
    EXPECT_EQ(rmdir(dirTemplate), 0);
}

TEST(Files, FullDiskLeavesThePreviousFileIntact)
{
    char dirTemplate[] = "/tmp/druvin-full-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const std::string path = std::string(dirTemplate) + "/data.txt";
    std::string err;
    ASSERT_TRUE(writeFileAtomic(path, "previous\r\n", err));

    // A file-size limit makes every write past it fail, as a full disk does.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string e;
        const bool ok = writeFileAtomic(path, std::string(100000, 'x'), e);
        _exit(!ok && e.find("data.txt") != std::string::npos && e.find("too large") != std::string::npos ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::string back;
    ASSERT_TRUE(readFile(path, back, err));
    EXPECT_EQ(back, "previous\r\n");
    std::remove(path.c_str());
    EXPECT_EQ(rmdir(dirTemplate), 0) << "a temporary file was left behind";
}

// Read in pieces of any size, a record file gives the rows it gives whole:
// line ends and groups split across pieces, lone CRs, Ctrl-Z, a cut-short
// last group, an empty file.
TEST(RecordReader, PiecesGiveTheRowsOfTheWholeFile)
{
    std::string many;
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < Table::Columns; ++c)
            many += std::to_string(r) + (c % 3 ? "\r\n" : "\n");
    const std::string files[] = {
        "",
        "a\r\nb\nc\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n",
        "a\rb\r\nc\r\r\nd\ne\nf\ng\nh\ni\nj\nk\nl\nm\nn\no\n",
        "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl\nm\x1A"
        "after\nthe\nend\n",
        "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl\nm\nn\no",
        many,
    };
    for (const std::string &file : files) {
        Table whole;
        parseRecords(file, whole);
        for (std::size_t chunk : {1u, 2u, 7u, 23u, 64u, 1000u}) {
            int fds[2];
            ASSERT_EQ(::pipe(fds), 0);
            std::thread writer([&] {
                EXPECT_EQ(::write(fds[1], file.data(), file.size()), static_cast<ssize_t>(file.size()));
                ::close(fds[1]);
            });
            RecordReader reader(fds[0], chunk);
            std::vector<Table::Row> rows;
            RowArena batch;
            int err = 0;
            while (reader.next(batch, err) && batch.size() > 0)
                for (std::size_t r = 0; r < batch.size(); ++r) {
                    Table::Row row;
                    for (int c = 0; c < Table::Columns; ++c)
                        row[static_cast<std::size_t>(c)] = batch.cell(r, c);
                    rows.push_back(row);
                }
            writer.join();
            ::close(fds[0]);
            ASSERT_EQ(err, 0);
            const std::size_t expected = rows.empty() ? 1 : rows.size(); // a table keeps one blank row
            ASSERT_EQ(static_cast<int>(expected), whole.dataRowCount()) << chunk << ": " << file;
            for (std::size_t r = 0; r < rows.size(); ++r)
                ASSERT_EQ(rows[r], whole.row(static_cast<int>(r) + 1)) << chunk << ": " << file;
        }
    }
}

// A line longer than the bound fails the read and is named by its number,
// wherever the pieces the file is read in happen to cut it.
TEST(RecordReader, LineLongerThanTheBoundIsNamed)
{
    const std::string eleven = "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\n";
    const struct {
        std::string file;
        std::size_t longLine; // 0: read whole
    } cases[] = {
        {"0123456789\n" + eleven, 0},
        {"0123456789", 0},
        {"012345678\r\n", 0},
        {"0123456789A\n" + eleven, 1},
        {"0123456789A", 1},
        {"012345678\r\r\n", 1},
        {eleven + "x\n0123456789A\nz\n", 13},
        {eleven + eleven + "0123456789A", 23},
        {"0123456789A\x1A", 1},
        {"0123456789\x1A" "more than ten", 0},
    };
    for (const auto &c : cases) {
        for (std::size_t chunk : {1u, 3u, 7u, 10u, 64u}) {
            int fds[2];
            ASSERT_EQ(::pipe(fds), 0);
            std::thread writer([&] {
                EXPECT_EQ(::write(fds[1], c.file.data(), c.file.size()), static_cast<ssize_t>(c.file.size()));
                ::close(fds[1]);
            });
            RecordReader reader(fds[0], chunk, 10);
            RowArena batch;
            int err = -1;
            bool ok = true;
            while ((ok = reader.next(batch, err)) && batch.size() > 0) {
            }
            writer.join();
            ::close(fds[0]);
            EXPECT_EQ(ok, c.longLine == 0) << chunk << ": " << c.file;
            EXPECT_EQ(reader.longLine(), c.longLine) << chunk << ": " << c.file;
            if (!ok) {
                EXPECT_EQ(err, 0);
            }
        }
    }
}
