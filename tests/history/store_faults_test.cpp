// A history that cannot be written, or is damaged, or is newer than the
// program: a clear error, and nothing else lost.
#include "history/store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <dirent.h>
#include <sys/wait.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <atomic>
#include <thread>

#include "history/download_keeping.h"
#include "history/error.h"
#include "history/schema.h"
#include "support.h"

using namespace druvin;
using namespace druvin::history;
using druvin::history::fixtures::sampleRun;
using druvin::history::fixtures::TempFolder;

namespace {

// Kind starts as Failed even when nothing was thrown, so a test expecting Failed must look at the
// message as well.
struct Failure {
    HistoryError::Kind kind = HistoryError::Kind::Failed;
    std::string message; // empty: it did not fail
};

// Only HistoryError is turned into a result; any other exception passes through to the caller.
Failure failureOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const HistoryError &e) {
        return {e.kind(), e.what()};
    }
    return {};
}

// Runs `f` as a user without root's right to write anything, so that file
// modes count: in a child process that drops to nobody when this is root.
Failure failureAsUnprivileged(const std::function<void()> &f)
{
    if (::geteuid() != 0)
        return failureOf(f);
    int pipe[2];
    if (::pipe(pipe) != 0)
        return {HistoryError::Kind::Failed, "test: no pipe"};
    // The child works on a copy of this process's memory: `f` can use what it captured, but
    // nothing it changes in variables reaches the parent. Only the pipe and the file system carry
    // results back.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        std::string out = "test: cannot become nobody";
        // The group must change first: once the user id is no longer root's, the process has lost
        // the right to change its group.
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
            const Failure failure = failureOf(f);
            // The kind travels as a number, then a space, then the message; the split is at the
            // first space, so the message may hold spaces of its own.
            out = std::to_string(static_cast<int>(failure.kind)) + " " + failure.message;
        }
        const char *at = out.data();
        // A write to a pipe may take only part of the bytes, so the loop goes on from where the
        // last one stopped.
        for (std::size_t left = out.size(); left > 0;) {
            const ssize_t n = ::write(pipe[1], at, left);
            if (n <= 0)
                break;
            at += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipe[1]);
    // The parent has closed its own writing end, without which the read loop would never see the
    // end of the data. It reads before waiting for the child, so a long message cannot fill the
    // pipe and leave both stuck.
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        got.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::size_t space = got.find(' ');
    if (space == std::string::npos)
        return {HistoryError::Kind::Failed, "test: " + got};
    return {static_cast<HistoryError::Kind>(std::stoi(got.substr(0, space))), got.substr(space + 1)};
}

std::string contents(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write(const std::string &path, const std::string &bytes)
{
    // The temporary stream is closed at the end of the statement, so the bytes are in the file,
    // replacing the old ones, before the caller goes on.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Changes the file through SQLite directly, round the Store, to make states the Store itself would
// not write.
void sql(const std::string &path, const char *text)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, text, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// A history holding one run; its id.
std::string historyWithOneRun(const std::string &path)
{
    const history::Run run = sampleRun(fixtures::fullBlock());
    // The Store is a temporary and is closed at the end of this statement, so callers may
    // overwrite the file or change its mode afterwards.
    Store::openForKeeping(path).keep(run);
    return run.id;
}

bool exists(const std::string &path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace

// Each case prepares a path with full rights, then tries to keep a run there without them. The
// error must begin with the path and name the cause, and a history that was there before must keep
// its exact bytes and its one run.
TEST(HistoryFaults, UnwritablePlacesAreToldAndLoseNothing)
{
    TempFolder tmp;
    // Lets the user nobody enter the temporary folder, so that the modes set in each case decide
    // the outcome.
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    struct Case {
        const char *name;
        std::function<std::string()> setUp; // the history's path
        const char *says;
    };
    const Case cases[] = {
        {"no folder", [&] { return tmp.file("missing/h.sqlite"); }, "missing cannot be used: No such file"},
        {"read-only folder",
         [&] {
             ::mkdir(tmp.file("ro").c_str(), 0555);
             return tmp.file("ro/h.sqlite");
         },
         "ro is not writable (Permission denied)"},
        {"read-only file",
         [&] {
             historyWithOneRun(tmp.file("file.sqlite"));
             ::chmod(tmp.file("file.sqlite").c_str(), 0444);
             return tmp.file("file.sqlite");
         },
         "read-only"},
        {"writable file in a read-only folder",
         [&] {
             ::mkdir(tmp.file("ro2").c_str(), 0755);
             // The history is made while the folder is still writable; only then is the folder
             // closed. A writable database file is not enough, since SQLite in WAL mode also needs
             // the -wal and -shm files beside it.
             historyWithOneRun(tmp.file("ro2/h.sqlite"));
             ::chmod(tmp.file("ro2/h.sqlite").c_str(), 0666);
             ::chmod(tmp.file("ro2").c_str(), 0555);
             return tmp.file("ro2/h.sqlite");
         },
         "ro2 is not writable (Permission denied), and the history's -wal"},
    };
    for (const Case &c : cases) {
        const std::string path = c.setUp();
        // Tells the cases that start with a history from those with none, where there is nothing
        // to compare afterwards.
        const bool hadRuns = exists(path);
        const std::string before = hadRuns ? contents(path) : "";
        const Failure failure = failureAsUnprivileged([&] {
            Store store = Store::openForKeeping(path);
            store.keep(sampleRun(fixtures::fullBlock()));
        });
        EXPECT_EQ(failure.kind, HistoryError::Kind::Failed) << c.name << ": " << failure.message;
        EXPECT_EQ(failure.message.rfind(path + ": ", 0), 0u) << c.name << ": " << failure.message;
        EXPECT_NE(failure.message.find(c.says), std::string::npos) << c.name << ": " << failure.message;
        if (hadRuns) {
            EXPECT_EQ(contents(path), before) << c.name;
            EXPECT_EQ(Store::openForReading(path).list().size(), 1u) << c.name;
        }
    }
    // So that the folder can be cleared away without root's rights.
    ::chmod(tmp.file("ro2").c_str(), 0755);
}

// A second connection holds the write lock while a run is kept. The keep must give up as Busy,
// reading must still work, and once the lock is gone the same Store must keep the next run.
TEST(HistoryFaults, LockedPastTheTimeoutIsToldAndLosesNothing)
{
    TempFolder tmp;
    const std::string path = tmp.file("h.sqlite");
    const std::string first = historyWithOneRun(path);
    sqlite3 *holder = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    // IMMEDIATE takes the write lock at once, without any change being made; a plain BEGIN would
    // take no lock until its first statement.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    OpenOptions options;
    // Bounds the wait, as the holder lets go only after the keep has failed.
    options.busyTimeoutMs = 200;
    Store store = Store::openForKeeping(path, options);
    const history::Run waiting = sampleRun(fixtures::fullBlock(1));
    const Failure failure = failureOf([&] { store.keep(waiting); });
    EXPECT_EQ(failure.kind, HistoryError::Kind::Busy) << failure.message;
    EXPECT_EQ(failure.message.rfind(path + ": ", 0), 0u) << failure.message;
    EXPECT_NE(failure.message.find("locked"), std::string::npos) << failure.message;
    // Reading goes on meanwhile.
    EXPECT_EQ(store.list().size(), 1u);

    ASSERT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(holder);
    const history::Run next = sampleRun(fixtures::fullBlock(2));
    store.keep(next);
    std::vector<std::string> ids;
    for (const history::Run &run : store.list())
        ids.push_back(run.id);
    // The first run and the one kept after the lock: the refused run was neither stored nor put
    // off until later, as the load below confirms.
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_EQ(store.load(first).block, fixtures::fullBlock());
    EXPECT_EQ(failureOf([&] { store.load(waiting.id); }).kind, HistoryError::Kind::NoSuchRun);
}

// Reading must report damage and touch nothing, while keeping must move the file away, begin a new
// history and say where the old one went.
TEST(HistoryFaults, DamagedFileIsMovedAsideAndANewOneBegun)
{
    struct Case {
        const char *name;
        std::function<void(const std::string &)> damage;
    };
    // The header case gives its length, 16, because the text ends in a zero byte that belongs to
    // SQLite's file header and would otherwise be dropped.
    const Case cases[] = {
        {"not a database", [](const std::string &p) { write(p, std::string(8192, 'x')); }},
        {"header only", [](const std::string &p) { write(p, std::string("SQLite format 3\0", 16) + "garbage"); }},
        {"schema page overwritten",
         [](const std::string &p) {
             historyWithOneRun(p);
             std::string bytes = contents(p);
             // SQLite's file header is the first 100 bytes. It stays intact, so the file still
             // passes for a database, and the damage shows only when the schema after it is read.
             for (std::size_t i = 100; i < 4096 && i < bytes.size(); ++i)
                 bytes[i] = static_cast<char>(0xA5);
             write(p, bytes);
         }},
    };
    for (const Case &c : cases) {
        TempFolder tmp;
        const std::string path = tmp.file("history.sqlite");
        c.damage(path);
        // A log left beside the damaged file must move along with it, or the new history would
        // find a log that is not its own.
        write(path + "-wal", "not a log");
        const std::string damaged = contents(path);

        // Reading leaves it where it is.
        const Failure reading = failureOf([&] { Store::openForReading(path); });
        EXPECT_EQ(reading.kind, HistoryError::Kind::Damaged) << c.name << ": " << reading.message;
        EXPECT_EQ(reading.message.rfind(path + ": ", 0), 0u) << reading.message;
        EXPECT_EQ(contents(path), damaged) << c.name;

        std::string aside;
        {
            // The scope closes the store, so the new history is complete on disk before it is
            // opened again for reading.
            Store store = Store::openForKeeping(path);
            ASSERT_TRUE(store.movedAside()) << c.name;
            aside = *store.movedAside();
            store.keep(sampleRun(fixtures::edgeBlock()));
        }
        EXPECT_EQ(aside.rfind(path + ".damaged-", 0), 0u) << aside;
        EXPECT_EQ(contents(aside), damaged) << c.name;
        EXPECT_EQ(contents(aside + "-wal"), "not a log") << c.name;
        EXPECT_EQ(Store::openForReading(path).list().size(), 1u) << c.name;

        // Damaged again at once: the first one stays, the second gets a name of its own.
        write(path, "damaged again");
        ::unlink((path + "-wal").c_str());
        ::unlink((path + "-shm").c_str());
        // The path now holds damage for the second time, and the move must not overwrite the file
        // set aside before.
        const std::string second = *Store::openForKeeping(path).movedAside();
        EXPECT_NE(second, aside);
        EXPECT_EQ(contents(aside), damaged) << c.name;
        EXPECT_EQ(contents(second), "damaged again") << c.name;
    }
}

TEST(HistoryFaults, NewerVersionIsRefusedAndLeftAlone)
{
    TempFolder tmp;
    const std::string path = tmp.file("h.sqlite");
    historyWithOneRun(path);
    const std::string newer = "PRAGMA user_version = " + std::to_string(SchemaVersion + 1);
    sql(path, newer.c_str());
    // Taken after the version was raised, so the comparison at the end covers only what the
    // refused openings did.
    const std::string before = contents(path);
    // Both ways of opening must refuse with the same error; even keeping, which moves a damaged
    // file aside, must not treat a newer one so.
    for (bool keeping : {true, false}) {
        const Failure failure = failureOf([&] {
            Store store = keeping ? Store::openForKeeping(path) : Store::openForReading(path);
            store.keep(sampleRun(fixtures::fullBlock()));
        });
        EXPECT_EQ(failure.kind, HistoryError::Kind::NewerVersion) << failure.message;
        EXPECT_EQ(failure.message, path + ": the history is of version " + std::to_string(SchemaVersion + 1) +
                                       ", written by a newer program; this program knows up to version " +
                                       std::to_string(SchemaVersion) + " and leaves it alone");
    }
    EXPECT_EQ(contents(path), before);
}

TEST(HistoryFaults, ReadingWhereNothingIsKeptSaysSo)
{
    TempFolder tmp;
    for (const std::string &path : {tmp.file("none.sqlite"), tmp.file("empty.sqlite")}) {
        // An empty file counts as no history yet, so it is Missing and not Damaged.
        if (path == tmp.file("empty.sqlite"))
            write(path, "");
        const Failure failure = failureOf([&] { Store::openForReading(path); });
        EXPECT_EQ(failure.kind, HistoryError::Kind::Missing) << failure.message;
        EXPECT_EQ(failure.message, path + ": no history is kept there yet");
    }
    // Reading must not create the file it failed to find.
    EXPECT_FALSE(exists(tmp.file("none.sqlite")));
}

TEST(HistoryFaults, OnlyAFileIsAHistory)
{
    TempFolder tmp;
    ASSERT_EQ(::mkfifo(tmp.file("pipe").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(tmp.file("folder").c_str(), 0700), 0);
    struct Case {
        std::string path;
        const char *is;
    };
    // A pipe would block SQLite for ever; /dev/zero reads as damaged and must not be moved.
    const Case cases[] = {
        {tmp.file("pipe"), "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {tmp.file("folder"), "a folder"},
    };
    for (const Case &c : cases) {
        // Keeping is the riskier way, as it may create or move files; both must stop with the same
        // message.
        for (bool keeping : {true, false}) {
            const Failure failure = failureOf([&] {
                if (keeping)
                    Store::openForKeeping(c.path);
                else
                    Store::openForReading(c.path);
            });
            EXPECT_EQ(failure.kind, HistoryError::Kind::Failed) << failure.message;
            EXPECT_EQ(failure.message, c.path + ": cannot use it as the history: it is " + c.is);
        }
    }
    EXPECT_TRUE(exists("/dev/zero"));
}

TEST(HistoryFaults, AHistoryOneMayOnlyReadCanBeRead)
{
    TempFolder tmp;
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    const std::string path = tmp.file("h.sqlite");
    const std::string id = historyWithOneRun(path);
    // Left beside it, emptied.
    EXPECT_EQ(contents(path + "-wal"), "");
    // With neither file nor folder writable, SQLite can make no files beside the history, so
    // reading has to manage without them.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0555), 0);
    const Failure failure = failureAsUnprivileged([&] {
        const Store store = Store::openForReading(path);
        if (store.list().size() != 1 || store.load(id).block != fixtures::fullBlock())
            throw HistoryError(HistoryError::Kind::Failed, "read back something else");
        // Success is thrown as well: the message "read" proves that the body ran to its end, which
        // an empty message would not tell from a body that never checked anything.
        throw HistoryError(HistoryError::Kind::Missing, "read");
    });
    EXPECT_EQ(failure.message, "read");
    ::chmod(tmp.path().c_str(), 0755);
}

// Four threads open the same damaged file at once. Exactly one move may happen: a second would
// carry off the new history together with the runs already kept in it. Several rounds give the
// race more chances to show.
TEST(HistoryFaults, KeepersFindingTheSameDamageMoveItOnce)
{
    for (int round = 0; round < 5; ++round) {
        TempFolder tmp;
        const std::string path = tmp.file("history.sqlite");
        write(path, std::string(8192, 'x'));
        std::vector<std::thread> keepers;
        std::vector<std::string> errors(4);
        for (std::size_t i = 0; i < errors.size(); ++i)
            keepers.emplace_back([&, i] {
                // An exception leaving a thread would end the whole program. Each thread writes
                // only its own element of the vector, so no lock is needed.
                try {
                    Store::openForKeeping(path).keep(sampleRun(fixtures::fullBlock(static_cast<int>(i))));
                } catch (const std::exception &e) {
                    errors[i] = e.what();
                }
            });
        for (std::thread &t : keepers)
            t.join();
        for (const std::string &e : errors)
            EXPECT_EQ(e, "");
        // Four runs from four keepers: none went into a file that was then moved away.
        EXPECT_EQ(Store::openForReading(path).list().size(), 4u) << "round " << round;
        int damaged = 0;
        DIR *folder = ::opendir(tmp.path().c_str());
        ASSERT_TRUE(folder);
        while (const dirent *entry = ::readdir(folder)) {
            const std::string name = entry->d_name;
            // The log files moved along carry the same name part, so they are left out and only
            // databases are counted.
            if (name.find(".damaged-") != std::string::npos && name.find("-wal") == std::string::npos &&
                name.find("-shm") == std::string::npos) {
                ++damaged;
                EXPECT_EQ(contents(tmp.file(name)), std::string(8192, 'x'));
            }
        }
        ::closedir(folder);
        EXPECT_EQ(damaged, 1) << "round " << round;
    }
}

namespace {

// Overwrites the page of the history that holds `table`'s root (an index
// every run kept goes into) with garbage; the header and schema stay.
void damagePageOf(const std::string &path, const char *table)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt *query = nullptr;
    const std::string sql = std::string("SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_schema "
                                        "WHERE name = '") + table + "'";
    ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &query, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(query), SQLITE_ROW);
    const long long page = sqlite3_column_int64(query, 0), size = sqlite3_column_int64(query, 1);
    // The statement must be finalized first, as sqlite3_close refuses to close a connection that
    // still has one.
    sqlite3_finalize(query);
    sqlite3_close(db);
    // Page 1 holds the file header and the schema, which must survive so that opening still
    // succeeds.
    ASSERT_GT(page, 1);
    std::string bytes = contents(path);
    ASSERT_GE(static_cast<long long>(bytes.size()), page * size);
    // SQLite numbers pages from 1, so page 3 of 4096 bytes starts at byte 8192. The replacement is
    // just as long, and the other pages stay where they are.
    bytes.replace(static_cast<std::size_t>((page - 1) * size), static_cast<std::size_t>(size),
                  static_cast<std::size_t>(size), static_cast<char>(0xA5));
    write(path, bytes);
}

} // namespace

TEST(HistoryFaults, DamageInsideFoundByKeepingIsMovedAsideAndTheRunKept)
{
    TempFolder tmp;
    const std::string path = tmp.file("h.sqlite");
    historyWithOneRun(path);
    // SQLite's own name for the index behind the first such constraint of the table `run`; keeping
    // a run has to write to it and so meets the damage.
    damagePageOf(path, "sqlite_autoindex_run_1");
    const std::string damaged = contents(path);

    // Opening sees nothing wrong; the keeping does.
    Store store = Store::openForKeeping(path);
    EXPECT_FALSE(store.movedAside());
    const history::Run run = sampleRun(fixtures::edgeBlock());
    // One call finds the damage, moves the file aside and keeps the run in a new history; the
    // caller neither sees an error nor has to try again.
    store.keep(run);
    ASSERT_TRUE(store.movedAside());
    EXPECT_EQ(store.movedAside()->rfind(path + ".damaged-", 0), 0u) << *store.movedAside();
    EXPECT_TRUE(contents(*store.movedAside()) == damaged);
    // Only the new run is here; the older one went aside with the damaged file.
    EXPECT_EQ(store.list().size(), 1u);
    EXPECT_EQ(store.load(run.id).block, fixtures::edgeBlock());
}

TEST(HistoryFaults, TheWindowsRoadTellsDamageFoundByKeeping)
{
    TempFolder tmp;
    const std::string path = tmp.file("h.sqlite");
    historyWithOneRun(path);
    damagePageOf(path, "sqlite_autoindex_run_1");
    const Keeper keeper{{path, false}, "bench", std::nullopt, "druvin", "1.2", Source::Window};
    const auto at = std::chrono::system_clock::now();
    const Kept kept = keepDownload(keeper, {at, at, {"FT232R USB UART", "A1", "/dev/ttyUSB0"}, fixtures::fullBlock(), ','});
    ASSERT_TRUE(kept.kept()) << kept.failure;
    // The move happens during the keeping, after the opening, and must still reach the caller
    // through Kept.
    ASSERT_TRUE(kept.movedAside);
    EXPECT_EQ(kept.movedAside->rfind(path + ".damaged-", 0), 0u) << *kept.movedAside;
    EXPECT_EQ(Store::openForReading(path).list().size(), 1u);
}

TEST(HistoryFaults, AnotherProgramsDatabaseIsNoHistoryAndIsLeftAlone)
{
    TempFolder tmp;
    const std::string path = tmp.file("other.db");
    sql(path, "CREATE TABLE invoice (id INTEGER PRIMARY KEY, total TEXT); INSERT INTO invoice (total) VALUES ('1')");
    const std::string before = contents(path);
    // Called through a pointer, a function has no default arguments, so the options are passed as
    // {}.
    for (const auto &open : {&Store::openForKeeping, &Store::openForReading, &Store::openExisting}) {
        const Failure failure = failureOf([&] { open(path, {}).keep(sampleRun(fixtures::fullBlock())); });
        EXPECT_EQ(failure.kind, HistoryError::Kind::Failed) << failure.message;
        EXPECT_EQ(failure.message,
                  path + ": not a history: it is another program's SQLite database, left as it is");
    }
    EXPECT_TRUE(contents(path) == before);
    // Not even side files may appear: the refusal has to come before anything is set up for
    // writing.
    EXPECT_FALSE(exists(path + "-wal"));
    EXPECT_FALSE(exists(path + "-shm"));
}

TEST(HistoryFaults, OpeningAnExistingHistoryNeverMakesOrMovesOne)
{
    TempFolder tmp;
    const std::string missing = tmp.file("missing.sqlite"), damaged = tmp.file("damaged.sqlite");
    // Unlike opening for keeping, this neither creates a missing history nor moves a damaged one;
    // both are reported as errors.
    EXPECT_EQ(failureOf([&] { Store::openExisting(missing); }).kind, HistoryError::Kind::Missing);
    EXPECT_FALSE(exists(missing));
    write(damaged, std::string(8192, 'x'));
    const Failure failure = failureOf([&] { Store::openExisting(damaged); });
    EXPECT_EQ(failure.kind, HistoryError::Kind::Damaged) << failure.message;
    EXPECT_EQ(contents(damaged), std::string(8192, 'x'));

    // One the user may only read is read, and nothing is recorded in it.
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    const std::string path = tmp.file("h.sqlite");
    const std::string id = historyWithOneRun(path);
    EXPECT_TRUE(Store::openExisting(path).writable());
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    const Failure readOnly = failureAsUnprivileged([&] {
        Store store = Store::openExisting(path);
        // Without write rights the opening falls back to reading instead of failing, and the run
        // is still offered as not acknowledged.
        if (store.writable() || store.pushCandidates("server").size() != 1 ||
            store.pushCandidates("server")[0].id != id || store.pushCandidates("server")[0].acknowledged)
            throw HistoryError(HistoryError::Kind::Failed, "not read as read-only");
        throw HistoryError(HistoryError::Kind::Missing, "read");
    });
    EXPECT_EQ(readOnly.message, "read");
}

// One thread keeps runs without pause while another sums them up. Run counts and record sums must
// come from the same state of the history, or they would disagree as soon as a run landed between
// the two.
TEST(HistoryFaults, ASummaryIsOneSnapshotWhileRunsAreKept)
{
    TempFolder tmp;
    const std::string path = tmp.file("h.sqlite");
    OpenOptions fast;
    // Gives up safety against power loss for speed, so that many runs land during the summaries.
    fast.durable = false;
    {
        Store store = Store::openForKeeping(path, fast);
        for (int i = 0; i < 100; ++i)
            store.keep(sampleRun(fixtures::fullBlock(i)));
    }
    // The check relies on each fullBlock having the same number of records, whatever its argument.
    const long long perRun = Store::openForReading(path).list().front().recordCount;
    std::atomic<bool> done{false};
    std::thread keeper([&] {
        Store store = Store::openForKeeping(path, fast);
        for (int i = 0; !done; ++i)
            store.keep(sampleRun(fixtures::fullBlock(i)));
    });
    int disagreed = 0;
    const Store reader = Store::openForReading(path);
    for (int round = 0; round < 40; ++round) {
        const GroupTallies tallies = reader.groupTallies(GroupBy::Station, {});
        long long runs = 0, records = 0;
        for (const auto &group : tallies.runs)
            runs += group.second;
        for (const GroupTallyRow &row : tallies.rows)
            records += row.sums.records;
        // Adds 1 for a mismatch: 101 runs counted beside the records of only 100 would be one.
        disagreed += records != runs * perRun;
    }
    // The keeper loops until this is set, so joining first would wait for ever.
    done = true;
    keeper.join();
    EXPECT_EQ(disagreed, 0);
}
