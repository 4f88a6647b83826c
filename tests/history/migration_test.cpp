// A history of version 1 (no squares, no acknowledgements) read as it is
// and brought up to date: its runs give the same figures as kept today.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "history/schema.h"
#include "history/store.h"
#include "support.h"

using namespace druvin::history;
using druvin::history::fixtures::sampleRun;
using druvin::history::fixtures::TempFolder;

namespace {

void expectSameTallies(const GroupTallies &a, const GroupTallies &b)
{
    ASSERT_EQ(a.rows.size(), b.rows.size());
    EXPECT_EQ(a.runs, b.runs);
    for (std::size_t i = 0; i < a.rows.size(); ++i) {
        EXPECT_EQ(a.rows[i].key, b.rows[i].key);
        EXPECT_EQ(a.rows[i].dbm, b.rows[i].dbm);
        // Squares and sums are compared exactly, so figures worked out from an old file must equal
        // the stored ones to the last digit.
        EXPECT_EQ(a.rows[i].sums.squares, b.rows[i].sums.squares) << i;
        EXPECT_EQ(a.rows[i].sums.sum, b.rows[i].sums.sum) << i;
    }
}

TEST(MigrationTest, VersionOneGainsTheSquaresOfItsRunsAndForgetsNothing)
{
    TempFolder folder;
    const std::string path = folder.file("h.sqlite");
    GroupTallies kept;
    {
        // The inner scope closes the store before the raw connection below rewrites the file's
        // schema.
        Store store = Store::openForKeeping(path);
        store.keep(sampleRun(fixtures::edgeBlock()));
        store.keep(sampleRun(fixtures::fullBlock(5), "2026-12-18T01:00:00Z"));
        // One run is acknowledged on purpose: both must come back unacknowledged, since the table
        // that held this is dropped.
        store.acknowledge("server-a", {store.list().back().id});
        kept = store.groupTallies(GroupBy::Day, {});
        ASSERT_FALSE(kept.rows.empty());
    }
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Takes the file back to version 1: the two newer tables go, and user_version says so.
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE tally_square; DROP TABLE pushed; PRAGMA user_version = 1", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    // Reading comes first, while the file is still of version 1; opening it for keeping then
    // brings it up to date, and both must give the figures taken before.
    expectSameTallies(Store::openForReading(path).groupTallies(GroupBy::Day, {}), kept);
    Store store = Store::openForKeeping(path);
    expectSameTallies(store.groupTallies(GroupBy::Day, {}), kept);
    const std::vector<PushCandidate> candidates = store.pushCandidates("server-a");
    ASSERT_EQ(candidates.size(), 2u); // acknowledgements are only a shortcut
    EXPECT_FALSE(candidates[0].acknowledged || candidates[1].acknowledged);
}

} // namespace
