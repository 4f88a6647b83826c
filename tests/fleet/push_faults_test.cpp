// Pushes that die half-way: the server stopped between and during pushes,
// the pushing process killed. The next push completes; no run is lost or
// sent twice.
#include <atomic>
#include <chrono>
#include <thread>

#include "fleet/central_schema.h"
#include "fleet/error.h"
#include "fleet/push.h"
#include "tests/fleet/support.h"

namespace druvin::fleet::testing {

namespace {

using history::Store;

class PushFaultsTest : public FleetTest {
protected:
    void SetUp() override
    {
        FleetTest::SetUp();
        Connection db(url());
        initCentral(db);
    }
    // The server is shared by the whole test program, so it must run again for the next test even
    // when an ASSERT left this one early.
    void TearDown() override { server().start(); }

    // Compares the server's tables with the history's own list. The distinct and the plain count
    // are both needed: with 4 runs kept, a distinct count of 3 is a lost run, while 4 distinct
    // among 5 rows is one stored twice. The last query finds records whose run never arrived.
    void expectAllOnce(const std::string &history)
    {
        const std::vector<history::Run> runs = Store::openForReading(history).list();
        long long records = 0;
        for (const history::Run &run : runs)
            records += run.recordCount;
        EXPECT_EQ(count("SELECT count(DISTINCT id) FROM druvin.run"), static_cast<long long>(runs.size()));
        EXPECT_EQ(count("SELECT count(*) FROM druvin.run"), static_cast<long long>(runs.size()));
        EXPECT_EQ(count("SELECT count(*) FROM druvin.record"), records);
        EXPECT_EQ(count("SELECT sum(records) FROM druvin.tally"), records);
        EXPECT_EQ(count("SELECT count(*) FROM druvin.record r LEFT JOIN druvin.run u ON u.id = r.run "
                        "WHERE u.id IS NULL"),
                  0);
    }

    // Runs on the server now, asked on a connection of its own; -1 when it cannot be asked.
    long long onServer()
    {
        try {
            return count("SELECT count(*) FROM druvin.run");
        } catch (const FleetError &) {
            // Below every real count, so the loops that wait for a number of runs simply go on
            // waiting.
            return -1;
        }
    }
};

TEST_F(PushFaultsTest, ServerStoppedBetweenPushes)
{
    const std::string history = bench("bench-1", 3);
    ASSERT_EQ(runCli({"history", "push", url(), "--history", history}).status, 0);
    // Kept after the first push, so the final push must send this run alone and not the three
    // already acknowledged.
    keep(history, history::fixtures::sampleRun(history::fixtures::fullBlock(9)));
    server().stop();
    const CliResult down = runCli({"history", "push", url(), "--history", history});
    EXPECT_EQ(down.status, 1);
    // rfind with position 0 looks only at the start of the text, so this is a test for a prefix.
    EXPECT_EQ(down.err.rfind("druvin-cli: cannot reach the central server: connection to server on socket", 0), 0u)
        << down.err;
    server().start();
    const CliResult up = runCli({"history", "push", url(), "--history", history});
    EXPECT_EQ(up.out, "sent 1 run\n") << up.err;
    expectAllOnce(history);
}

TEST_F(PushFaultsTest, ServerStoppedDuringAPush)
{
    const std::string history = bench("bench-1", 120);
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        // Once the first batches are in, the server goes down mid-push.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // After 60 s the server is stopped all the same, so the thread ends and the join below
        // cannot hang on this loop.
        while (onServer() < 20 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        server().stop();
        stopped = true;
    });
    bool failed = false;
    try {
        Store store = Store::openForKeeping(history);
        Connection db(url());
        push(store, db, PushOptions{10});
    } catch (const FleetError &e) {
        // Not certain to happen: the push may finish before the stop takes effect. The check after
        // the restart accepts that only if all 120 runs are there.
        failed = true;
        EXPECT_EQ(e.kind(), FleetError::Kind::Unreachable) << e.what();
    }
    // Joined before any ASSERT, which returns from the test: destroying a thread that is still
    // joinable ends the whole program.
    stopper.join();
    ASSERT_TRUE(stopped);
    server().start();
    const long long before = onServer();
    // The stopper saw at least 20 runs committed, and what is committed must survive the immediate
    // stop.
    EXPECT_GE(before, 20);
    EXPECT_TRUE(failed || before == 120);
    const CliResult again = runCli({"history", "push", url(), "--history", history});
    EXPECT_EQ(again.status, 0) << again.err;
    expectAllOnce(history);
}

TEST_F(PushFaultsTest, AKilledPushIsCompletedByTheNext)
{
    const std::string history = bench("bench-1", 350);
    // Killed once the server has committed its first batch.
    const CliResult killed = runCli({"history", "push", url(), "--history", history}, {},
                                    [&] { return onServer() > 0; });
    EXPECT_EQ(killed.status, -1) << killed.out << killed.err;
    const long long before = onServer();
    EXPECT_GT(before, 0);
    const CliResult again = runCli({"history", "push", url(), "--history", history});
    EXPECT_EQ(again.status, 0) << again.err;
    // Only the rest may go out: if 100 runs were committed before the kill, the line must begin
    // with "sent 250 runs".
    EXPECT_EQ(again.out.rfind("sent " + std::to_string(350 - before) + " runs", 0), 0u) << again.out;
    expectAllOnce(history);
}

} // namespace

} // namespace druvin::fleet::testing
