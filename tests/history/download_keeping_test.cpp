/*
 * Checks how a finished download becomes a kept run. Two helpers supply the inputs: who keeps it
 * and where, and what was read from the tester. Tests of writing go through keepDownload, which
 * reports trouble in the Kept it returns, and the first reads the run back through a separate
 * Store. Tests of times and names need only the Run that runOf builds from the same inputs.
 */
#include "history/download_keeping.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "history/store.h"
#include "history/timestamp.h"
#include "support.h"

using namespace druvin::history;
using druvin::history::fixtures::TempFolder;

namespace {

Keeper keeperAt(const std::string &path)
{
    return Keeper{{path, true}, "bench", std::nullopt, "druvin-cli", "1.2", Source::Cli};
}

CompletedDownload sampleDownload()
{
    const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'123));
    // The end lies 280 ms after the start, so a start of ...123 must read back with an end of
    // ...403.
    return {at, at + std::chrono::milliseconds(280), {"FT232R USB UART", "SIM0", "sim0"},
            fixtures::edgeBlock(), ','};
}

TEST(DownloadKeeping, TheRunIsTheDownloadAsGiven)
{
    TempFolder folder;
    const std::string path = folder.file("a/b/history.sqlite");
    const Kept kept = keepDownload(keeperAt(path), sampleDownload());
    ASSERT_TRUE(kept.kept()) << kept.failure;
    EXPECT_FALSE(kept.movedAside);
    struct stat info {};
    ASSERT_EQ(::stat(folder.file("a/b").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const druvin::history::Run run = Store::openForReading(path).load(kept.runId);
    EXPECT_EQ(utcMilliseconds(run.startedAt), 1'700'000'000'123);
    EXPECT_EQ(utcMilliseconds(run.endedAt), 1'700'000'000'403);
    EXPECT_EQ(run.tester.serial, "SIM0");
    EXPECT_EQ(run.block, fixtures::edgeBlock());
    EXPECT_EQ(run.decimalSeparator, ',');
    EXPECT_EQ(run.program, "druvin-cli");
    EXPECT_FALSE(run.operatorName);
}

TEST(DownloadKeeping, AClockSetBackNeverEndsARunBeforeItBegan)
{
    CompletedDownload download = sampleDownload();
    // After the swap the download ends 280 ms before it starts; runOf must make both times equal.
    std::swap(download.started, download.ended);
    const druvin::history::Run run = runOf(keeperAt("unused"), download);
    EXPECT_EQ(run.startedAt, run.endedAt);
}

// The window's station comes from the environment and the tester names
// itself: a name too long for the line's server is cut, never inside a
// character, and the download is kept.
TEST(DownloadKeeping, NamesTooLongAreCutBetweenCharacters)
{
    const std::string cyrillic = "\xd0\x98"; // И
    // The one-byte "a" puts each two-byte character at an odd offset, so one occupies bytes 255
    // and 256. A cut at 256 would split it, hence 255 bytes are kept; without the "a" the cut at
    // 256 falls between characters.
    std::string mixed = "a";
    for (int i = 0; i < 200; ++i)
        mixed += cyrillic;
    const struct {
        std::string given, kept;
    } cases[] = {
        {std::string(256, 's'), std::string(256, 's')},
        {std::string(3000, 's'), std::string(256, 's')},
        {mixed, mixed.substr(0, 255)},
        {mixed.substr(1), mixed.substr(1, 256)},
    };
    for (const auto &c : cases) {
        Keeper keeper = keeperAt("unused");
        keeper.station = c.given;
        keeper.operatorName = c.given;
        CompletedDownload download = sampleDownload();
        download.tester.description = c.given;
        const druvin::history::Run run = runOf(keeper, download);
        EXPECT_EQ(run.station, c.kept) << c.given.size();
        EXPECT_EQ(run.operatorName, c.kept) << c.given.size();
        EXPECT_EQ(run.tester.description, c.kept) << c.given.size();
    }
}

TEST(DownloadKeeping, AHistoryThatCannotBeWrittenIsToldNotThrown)
{
    TempFolder folder;
    // A folder in the file's place cannot be opened as a database, even by root.
    ASSERT_EQ(::mkdir(folder.file("history.sqlite").c_str(), 0700), 0);
    for (const std::string &path : {folder.file("history.sqlite"), std::string()}) {
        const Kept kept = keepDownload(keeperAt(path), sampleDownload());
        EXPECT_FALSE(kept.kept());
        EXPECT_EQ(kept.failure.rfind(path, 0), 0u) << kept.failure;
        // With the empty path the prefix check passes for any text, so the length check demands
        // words after the path and ": ".
        EXPECT_GT(kept.failure.size(), path.size() + 2);
    }
}

} // namespace
