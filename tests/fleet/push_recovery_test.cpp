// Pushes against a server that does not hold what the history believes it
// acknowledged, refuses some runs, or never answers; and a history that
// cannot give a run whole. Every run the server can take reaches it.
#include <sqlite3.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>

#include "fleet/central_schema.h"
#include "history/error.h"
#include "history/store.h"
#include "tests/fleet/support.h"

namespace druvin::fleet::testing {

namespace {

using history::Store;

// Pushes go through the command line here, so the tests judge the exit status and the printed
// text, then ask the server's tables directly.
class PushRecoveryTest : public FleetTest {
protected:
    void SetUp() override
    {
        FleetTest::SetUp();
        Connection db(url());
        initCentral(db);
    }

    // `to` is any connection string, so the same helper serves a copied database, another role or
    // a socket nobody answers on. `more` holds further options, such as --all.
    CliResult push(const std::string &history, const std::string &to, std::vector<std::string> more = {})
    {
        std::vector<std::string> args = {"history", "push", to, "--history", history};
        args.insert(args.end(), more.begin(), more.end());
        return runCli(args);
    }

    // Reads the ids afresh from the history on each call; the tests pick runs from the result by
    // position.
    std::vector<std::string> runIds(const std::string &history)
    {
        std::vector<std::string> ids;
        for (const history::Run &run : Store::openForReading(history).list())
            ids.push_back(run.id);
        return ids;
    }
};

TEST_F(PushRecoveryTest, RunsTheServerNoLongerHoldsAreSentAgain)
{
    const std::string history = bench("bench-1", 5);
    ASSERT_EQ(push(history, url()).out, "sent 5 runs\n");
    // Taken while both sides agree. The deletion below touches the server only, so the history
    // goes on counting these two runs as acknowledged.
    const std::vector<std::string> ids = runIds(history);

    // The administrator deletes two runs.
    server().execute(database_, "DELETE FROM druvin.tally WHERE run IN ('" + ids[1] + "', '" + ids[3] + "'); "
                                "DELETE FROM druvin.record WHERE run IN ('" + ids[1] + "', '" + ids[3] + "'); "
                                "DELETE FROM druvin.run WHERE id IN ('" + ids[1] + "', '" + ids[3] + "')");
    const CliResult deleted = push(history, url());
    EXPECT_EQ(deleted.status, 0) << deleted.err;
    // Exactly the deleted two: sending none would mean the history was believed blindly, sending
    // five that everything was offered anew.
    EXPECT_EQ(deleted.out, "sent 2 runs\n");
    EXPECT_EQ(count("SELECT count(*) FROM druvin.run"), 5);
    // The runs made by the fixture have equally many records, so any one run's number times 5 is
    // the expected total.
    EXPECT_EQ(count("SELECT count(*) FROM druvin.record"), 5 * count("SELECT records FROM druvin.run LIMIT 1"));

    // A copy of the server (createdb -T, a restored backup: the same
    // server id) takes a push; the server copied from then lacks those runs.
    const std::string copy = "copy_of_" + database_;
    // PostgreSQL refuses to copy a template that has other sessions, so no connection to database_
    // may be open at this point.
    server().execute("postgres", "CREATE DATABASE " + copy + " TEMPLATE " + database_);
    keep(history, history::fixtures::sampleRun(history::fixtures::fullBlock(50)));
    keep(history, history::fixtures::sampleRun(history::fixtures::fullBlock(51)));
    EXPECT_EQ(push(history, server().url(copy)).out, "sent 2 runs\n");
    // The push to the copy has marked the two new runs as acknowledged, yet this database was
    // never given them. They must be sent once more, which makes 5 + 2 = 7 runs.
    const CliResult original = push(history, url());
    EXPECT_EQ(original.status, 0) << original.err;
    EXPECT_EQ(original.out, "sent 2 runs\n");
    EXPECT_EQ(count("SELECT count(*) FROM druvin.run"), 7);
    // Nothing is left to send once both the history and this server hold all the runs.
    EXPECT_EQ(push(history, url()).out, "sent 0 runs\n");
}

// A history tampered with: an acknowledged run whose id is no UUID cannot
// be asked about; it is offered, refused and named, and the run the server
// lost is still found and sent.
TEST_F(PushRecoveryTest, AnIdThatIsNoUuidHoldsBackNoOther)
{
    const std::string history = bench("bench-1", 3);
    ASSERT_EQ(push(history, url()).out, "sent 3 runs\n");
    const std::vector<std::string> ids = runIds(history);
    // Each piece completes one statement, as in "DELETE FROM druvin.tally WHERE run = '...'". The
    // rows that name the run go before the run itself.
    for (const char *table : {"tally WHERE run", "record WHERE run", "run WHERE id"})
        server().execute(database_, std::string("DELETE FROM druvin.") + table + " = '" + ids[0] + "'");
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(history.c_str(), &db), SQLITE_OK);
        // Closes the database at the end of the block, before the push opens the same file, and
        // also when an ASSERT returns early.
        const std::unique_ptr<sqlite3, int (*)(sqlite3 *)> closed(db, sqlite3_close);
        // The comma and the brace have a meaning in PostgreSQL's array literals, so an id put into
        // one unquoted would break the whole list and not just its own entry.
        ASSERT_EQ(sqlite3_exec(db, ("UPDATE run SET uuid = 'no,uuid}' WHERE uuid = '" + ids[1] + "'").c_str(),
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    const CliResult pushed = push(history, url());
    // One refused run is enough for status 1, though the run the server had lost was sent in the
    // same push.
    EXPECT_EQ(pushed.status, 1);
    EXPECT_EQ(pushed.out, "sent 1 run\n") << pushed.err;
    EXPECT_NE(pushed.err.find("keep run no,uuid} (started"), std::string::npos) << pushed.err;
    EXPECT_EQ(count("SELECT count(*) FROM druvin.run WHERE id = '" + ids[0] + "'"), 1);
}

TEST_F(PushRecoveryTest, AllOffersEveryRunAndTheServerKeepsEachOnce)
{
    const std::string history = bench("bench-1", 3);
    ASSERT_EQ(push(history, url()).out, "sent 3 runs\n");
    const CliResult all = push(history, url(), {"--all"});
    EXPECT_EQ(all.status, 0) << all.err;
    // With --all the acknowledged runs are offered too; the server keeps its own copies and the
    // push counts them apart from those sent.
    EXPECT_EQ(all.out, "sent 0 runs; the server held 3 more already\n");
    EXPECT_EQ(count("SELECT count(*) FROM druvin.run"), 3);
    // The join drops tally rows without a run, so equal counts mean that no such row exists.
    EXPECT_EQ(count("SELECT count(*) FROM druvin.tally t JOIN druvin.run r ON r.id = t.run"),
              count("SELECT count(*) FROM druvin.tally"));
}

// A trigger of the administrator's refuses one station; the index cannot
// take a station of 3,000 bytes an older bench kept. Every other run is
// sent, each refused run is named with its start and the server's reason,
// and the next push tries them again.
TEST_F(PushRecoveryTest, ARefusedRunHoldsBackNoOther)
{
    const std::string history = bench("bench-1", 4);
    // A fixed start time, so that the message naming this run can be matched word for word.
    history::Run refused = history::fixtures::sampleRun(history::fixtures::fullBlock(20), "2026-12-18T10:00:00.000+03:00");
    refused.station = "refused-station";
    keep(history, refused);
    history::Run huge = history::fixtures::sampleRun(history::fixtures::fullBlock(21), "2026-12-18T11:00:00.000+03:00");
    // Letters the server cannot compress into its index.
    std::uint32_t seed = 12345;
    // The fixed seed gives the same station each time, and unsigned arithmetic wraps at 32 bits by
    // definition. The upper bits are used because the lowest ones of such a generator repeat
    // quickly. The first step gives 3554416254, whose upper half is 54236, a multiple of 26, so
    // the first letter is 'a'.
    for (int i = 0; i < 3000; ++i) {
        seed = seed * 1103515245u + 12345u;
        huge.station += static_cast<char>('a' + (seed >> 16) % 26);
    }
    keep(history, huge);
    // Kept after the two bad runs, so that a push which gave up at the first refusal would leave
    // many unsent. In all 4 + 2 + 150 = 156 runs are kept, of which 154 can be taken.
    for (int i = 0; i < 150; ++i) {
        history::Run later = history::fixtures::sampleRun(history::fixtures::fullBlock(30 + i));
        keep(history, later);
    }
    // An exception in a BEFORE INSERT trigger fails the insert, and its text is the reason the
    // push has to pass on.
    server().execute(database_, "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                                "IF NEW.station = 'refused-station' THEN RAISE EXCEPTION 'not from that station'; "
                                "END IF; RETURN NEW; END $$; "
                                "CREATE TRIGGER refuse BEFORE INSERT ON druvin.run FOR EACH ROW EXECUTE FUNCTION refuse()");

    const CliResult first = push(history, url());
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(first.out, "sent 154 runs\n");
    EXPECT_NE(first.err.find("run " + refused.id + " (started 2026-12-18T10:00:00.000+03:00): ERROR:  not from that station"),
              std::string::npos)
        << first.err;
    EXPECT_NE(first.err.find("run " + huge.id + " (started 2026-12-18T11:00:00.000+03:00): ERROR:  index row"),
              std::string::npos)
        << first.err;
    EXPECT_NE(first.err.find("2 runs were not sent; the next push tries again"), std::string::npos) << first.err;
    EXPECT_EQ(count("SELECT count(*) FROM druvin.run"), 154);
    // A refused run must not leave its records behind.
    EXPECT_EQ(count("SELECT count(*) FROM druvin.record r LEFT JOIN druvin.run u ON u.id = r.run WHERE u.id IS NULL"), 0);

    // Cures only one of the two refusals: the next push sends that run and still ends with status
    // 1 for the station that is too long.
    server().execute(database_, "DROP TRIGGER refuse ON druvin.run");
    const CliResult second = push(history, url());
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.out, "sent 1 run\n");
    // The run that has now been taken must no longer be named among the errors.
    EXPECT_EQ(second.err.find(refused.id), std::string::npos) << second.err;
    EXPECT_NE(second.err.find(huge.id), std::string::npos) << second.err;
    EXPECT_EQ(count("SELECT count(*) FROM druvin.run WHERE id = '" + refused.id + "'"), 1);
    EXPECT_EQ(count("SELECT sum(records) FROM druvin.tally"), count("SELECT count(*) FROM druvin.record"));
}

// A refusal that is no run's fault is said once, not once for every run.
TEST_F(PushRecoveryTest, ARoleThatMayNotInsertFailsOnceForTheWholePush)
{
    const std::string history = bench("bench-1", 3);
    // Roles belong to the whole server and not to one database, so the database's name is added to
    // keep them apart.
    const std::string role = "reader_" + database_;
    // The role may connect, read and make temporary tables, so the push gets as far as the insert
    // and is refused there.
    server().execute(database_, "CREATE ROLE " + role + " LOGIN; GRANT TEMPORARY ON DATABASE " + database_ + " TO " +
                                    role + "; GRANT USAGE ON SCHEMA druvin TO " + role +
                                    "; GRANT SELECT ON ALL TABLES IN SCHEMA druvin TO " + role);
    const CliResult refused = push(history, server().url(database_, role));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err.rfind("druvin-cli: the central server refused to keep the runs: ERROR:  permission denied", 0),
              0u)
        << refused.err;
    // The first line break is also the last character, so the message is a single line although
    // three runs were waiting.
    EXPECT_EQ(refused.err.find('\n'), refused.err.size() - 1) << refused.err;
}

// A page under one run's block overwritten: that run is named and the
// others are sent.
TEST_F(PushRecoveryTest, ARunTheHistoryCannotReadIsNamedAndSkipped)
{
    const std::string history = bench("bench-1", 21);
    long long page = 0, pageSize = 0;
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(history.c_str(), &db), SQLITE_OK);
        const std::unique_ptr<sqlite3, int (*)(sqlite3 *)> closed(db, sqlite3_close);
        // Moves everything from the write-ahead log into the main file and empties the log.
        // Otherwise a newer copy of the page in the log could hide the damage done below.
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_stmt *q = nullptr;
        // dbstat lists the pages that each table uses; the query takes the eleventh leaf page of
        // run_block, in order of page number.
        ASSERT_EQ(sqlite3_prepare_v2(db,
                                     "SELECT pageno, (SELECT page_size FROM pragma_page_size) FROM dbstat "
                                     "WHERE name = 'run_block' AND pagetype = 'leaf' ORDER BY pageno LIMIT 1 OFFSET 10",
                                     -1, &q, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(db);
        // Declared after the connection's guard and so destroyed before it: sqlite3_close refuses
        // while a statement is still open.
        const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> finalized(q, sqlite3_finalize);
        ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
        page = sqlite3_column_int64(q, 0);
        pageSize = sqlite3_column_int64(q, 1);
    }
    {
        std::fstream file(history, std::ios::in | std::ios::out | std::ios::binary);
        // SQLite counts pages from 1, so with pages of 4096 bytes page 11 begins at byte 40960.
        file.seekp((page - 1) * pageSize);
        const std::string garbage(static_cast<std::size_t>(pageSize), '\xff');
        file.write(garbage.data(), pageSize);
        ASSERT_TRUE(file.good());
    }
    // How many runs the page touches depends on how the blocks lie in the file, so each run is
    // loaded to find out instead of assuming one.
    std::vector<std::string> unreadable;
    for (const std::string &id : runIds(history))
        try {
            Store::openForReading(history).load(id);
        } catch (const druvin::history::HistoryError &) {
            unreadable.push_back(id);
        }
    // If every run could still be read, the checks below would pass without testing anything.
    ASSERT_FALSE(unreadable.empty());

    const CliResult pushed = push(history, url());
    EXPECT_EQ(pushed.status, 1);
    // With one unreadable run, for example, the push must report 20 runs.
    EXPECT_EQ(pushed.out, "sent " + std::to_string(21 - unreadable.size()) + " runs\n") << pushed.err;
    for (const std::string &id : unreadable)
        EXPECT_NE(pushed.err.find("cannot read run " + id + " from the history"), std::string::npos) << pushed.err;
    EXPECT_EQ(count("SELECT count(*) FROM druvin.run"), static_cast<long long>(21 - unreadable.size()));
}

// An offset the server's timestamptz does not take (it reads ±15:59 at
// most): started_at as the bench wrote it, the instant in UTC beside it.
TEST_F(PushRecoveryTest, AnyUtcOffsetTheBenchWritesIsKept)
{
    const std::string history = folder_.file("offsets.sqlite");
    for (const char *at : {"2026-12-17T09:14:03.120+23:30", "2026-12-17T09:14:03.120-16:00"})
        keep(history, history::fixtures::sampleRun(history::fixtures::fullBlock(1), at));
    const CliResult pushed = push(history, url());
    EXPECT_EQ(pushed.status, 0) << pushed.err;
    // 09:14:03.120 at +23:30 is 23 and a half hours earlier in UTC, so 09:44:03.120 on the day
    // before. The text in started_at must stay as written.
    EXPECT_EQ(count("SELECT count(*) FROM druvin.run WHERE started_at = '2026-12-17T09:14:03.120+23:30' "
                    "AND started = '2026-12-16T09:44:03.120Z' AND ended = started"),
              1);
    // At -16:00 the instant is 16 hours later in UTC, 01:14:03.120 on the 18th, while day keeps
    // the bench's own date, the 17th.
    EXPECT_EQ(count("SELECT count(*) FROM druvin.run WHERE started_at = '2026-12-17T09:14:03.120-16:00' "
                    "AND started = '2026-12-18T01:14:03.120Z' AND day = '2026-12-17'"),
              1);
}

// A server that takes the connection and never answers.
TEST_F(PushRecoveryTest, ASilentServerEndsThePushNamingTheTimeout)
{
    const std::string history = bench("bench-1", 1);
    // The sockets listen but nothing ever calls accept. The kernel completes the connection by
    // itself, so the client connects and then waits in vain for the first answer.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The name libpq looks for in the folder given as host when the port is 5432.
    const std::string socketPath = folder_.file(".s.PGSQL.5432");
    // Strictly less, to leave room for the closing zero: copy() does not write one, but the
    // address was zeroed above.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 16), 0);
    // The same over TCP, on a port of the loopback.
    const int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(tcp, 0);
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof loopback;
    ASSERT_EQ(::bind(tcp, reinterpret_cast<const sockaddr *>(&loopback), sizeof loopback), 0);
    ASSERT_EQ(::listen(tcp, 16), 0);
    // The port was left at 0, so the kernel chose a free one at bind; it is read back here for the
    // URL.
    ASSERT_EQ(::getsockname(tcp, reinterpret_cast<sockaddr *>(&loopback), &size), 0);
    const std::string tcpUrl = "host=127.0.0.1 port=" + std::to_string(ntohs(loopback.sin_port)) + " dbname=x user=y";
    const std::string unixUrl = "host=" + folder_.path() + " port=5432 dbname=x user=y";
    // The default, and the URL's own bound.
    const struct {
        std::string url;
        // Seconds. The lower bound shows that the push really waited and the upper one that it
        // gave up. A URL with its own connect_timeout must end below 9 s, which the default may
        // not do, so the two cannot be confused.
        int atLeast, below;
    } cases[] = {{unixUrl, 9, 30}, {unixUrl + " connect_timeout=2", 1, 9}, {tcpUrl + " connect_timeout=2", 1, 9}};
    for (const auto &c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const CliResult silent = push(history, c.url);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(silent.status, 1) << silent.out << silent.err;
        EXPECT_GE(took, std::chrono::seconds(c.atLeast)) << c.url;
        EXPECT_LT(took, std::chrono::seconds(c.below)) << c.url;
        EXPECT_NE(silent.err.find("timeout expired (no answer within connect_timeout"), std::string::npos)
            << silent.err;
    }
    ::close(listener);
    ::close(tcp);
}

// Another session holds the runs' table: the push ends on its lock
// timeout, naming it, instead of waiting for ever.
TEST_F(PushRecoveryTest, ALockHeldElsewhereEndsThePushNamingTheTimeout)
{
    const std::string history = bench("bench-1", 2);
    Connection holder(url());
    // A table lock lasts until its transaction ends, so it needs the explicit BEGIN.
    holder.run("BEGIN", {}, "begin");
    // This mode conflicts with every other one, even that of a plain SELECT, so the push has to
    // wait as soon as it touches the table.
    holder.run("LOCK TABLE druvin.run IN ACCESS EXCLUSIVE MODE", {}, "lock");
    const auto start = std::chrono::steady_clock::now();
    const CliResult locked = push(history, url());
    const auto took = std::chrono::steady_clock::now() - start;
    // Rolled back before the checks, which frees the table for the last push.
    holder.rollback();
    EXPECT_EQ(locked.status, 1) << locked.out << locked.err;
    EXPECT_LT(took, std::chrono::seconds(60));
    EXPECT_NE(locked.err.find("lock timeout"), std::string::npos) << locked.err;
    // Both runs go out now, so the push that timed out neither stored them nor marked them as
    // sent.
    EXPECT_EQ(push(history, url()).out, "sent 2 runs\n");
}

} // namespace

} // namespace druvin::fleet::testing
