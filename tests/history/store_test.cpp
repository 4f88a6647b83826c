/*
 * Tests the run history against real SQLite files in temporary folders: what a Store keeps must
 * load, list, filter and resolve again unchanged. A test opens a store for keeping, which also
 * makes the file, keeps runs built by sampleRun with the fields under test changed, and then
 * checks what comes back. Refusals arrive as HistoryError and are checked mostly by kind and by a
 * part of the message. No store is shared between tests, though one test moves the working folder
 * of the whole process for a while.
 */
#include "history/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "core/block.h"
#include "core/records.h"
#include "history/error.h"
#include "history/run_records.h"
#include "history/timestamp.h"
#include "support.h"

using namespace druvin;
using namespace druvin::history;
using druvin::history::fixtures::sampleRun;
using druvin::history::fixtures::TempFolder;

namespace {

// Leaves out the block and what is decoded from it, which the caller has to compare. EXPECT rather
// than ASSERT lets one call report several differing fields.
void expectSameRun(const history::Run &got, const history::Run &kept)
{
    EXPECT_EQ(got.id, kept.id);
    EXPECT_EQ(got.startedAt, kept.startedAt);
    EXPECT_EQ(got.endedAt, kept.endedAt);
    EXPECT_EQ(got.station, kept.station);
    EXPECT_EQ(got.operatorName, kept.operatorName);
    EXPECT_EQ(got.tester.description, kept.tester.description);
    EXPECT_EQ(got.tester.serial, kept.tester.serial);
    EXPECT_EQ(got.tester.port, kept.tester.port);
    EXPECT_EQ(got.program, kept.program);
    EXPECT_EQ(got.version, kept.version);
    EXPECT_EQ(got.source, kept.source);
    EXPECT_EQ(got.decimalSeparator, kept.decimalSeparator);
}

// Returns the kind of the HistoryError that f throws and puts its text in message. If f throws
// nothing, message keeps its former content and the returned Failed is only a filler: a caller
// that expects Failed still fails, through ADD_FAILURE.
HistoryError::Kind kindOf(const std::function<void()> &f, std::string &message)
{
    try {
        f();
    } catch (const HistoryError &e) {
        message = e.what();
        return e.kind();
    }
    ADD_FAILURE() << "no HistoryError";
    return HistoryError::Kind::Failed;
}

} // namespace

TEST(HistoryStore, KeepsAndLoadsARunByteForByte)
{
    TempFolder tmp;
    history::Run kept = sampleRun(fixtures::edgeBlock());
    // An offset other than UTC shows that the text comes back as given and not converted.
    kept.endedAt = "2026-12-17T09:14:03.388+03:00";
    kept.source = Source::Window;
    {
        Store store = Store::openForKeeping(tmp.file("history.sqlite"));
        EXPECT_FALSE(store.movedAside());
        store.keep(kept);
    }
    const Store store = Store::openForReading(tmp.file("history.sqlite"));
    const history::Run got = store.load(kept.id);
    expectSameRun(got, kept);
    EXPECT_EQ(got.block, kept.block);
    // The records must be those decoded from the block, and recordCount must agree with their
    // number.
    EXPECT_EQ(got.records, blockRecords(kept.block.data()));
    EXPECT_EQ(got.recordCount, static_cast<long long>(got.records.size()));
    // The download's record file, again, from what the history holds.
    Table table;
    decodeMemoryBlock(kept.block.data(), table, kept.decimalSeparator);
    EXPECT_EQ(runRecordFile(got), serializeRecords(table));
}

TEST(HistoryStore, KeepsHostileTextsByteForByte)
{
    TempFolder tmp;
    Store store = Store::openForKeeping(tmp.file("h.sqlite"));
    // The first text starts with a NUL, so it needs an explicit length, or std::string would end
    // before it. The second is not valid UTF-8, and the third would close a string literal if it
    // were pasted into a statement.
    const std::string hostile[] = {
        std::string("\x00\x01\x1b[2J\x7f", 6), "\xff\xfe\xc3\x28 \xe0\x80\x80", "\r\n\t'\"; DROP TABLE run; --",
        std::string(100000, '\x9b'), ""};
    std::vector<history::Run> kept;
    for (const std::string &text : hostile) {
        history::Run run = sampleRun(emptyBlock());
        run.station = text;
        run.operatorName = text;
        run.tester = {text, text, text};
        run.program = text;
        run.version = text;
        run.decimalSeparator = '\0';
        store.keep(run);
        kept.push_back(run);
    }
    history::Run noOperator = sampleRun(emptyBlock());
    // An absent operator must load as no value, distinct from the empty name kept above.
    noOperator.operatorName.reset();
    store.keep(noOperator);
    for (const history::Run &run : kept)
        expectSameRun(store.load(run.id), run);
    EXPECT_FALSE(store.load(noOperator.id).operatorName);
    // A filter matches such texts exactly.
    RunFilter filter;
    filter.station = hostile[0];
    ASSERT_EQ(store.list(filter).size(), 1u);
    EXPECT_EQ(store.list(filter)[0].id, kept[0].id);
}

TEST(HistoryStore, RefusesRunsItCannotKeepAsGiven)
{
    TempFolder tmp;
    Store store = Store::openForKeeping(tmp.file("h.sqlite"));
    struct Case {
        void (*spoil)(history::Run &);
        const char *says;
    };
    // A block has exactly 3006 bytes, so one less and one more are both tried. A time without an
    // offset names no single instant and is refused.
    const Case cases[] = {
        {[](history::Run &r) { r.id = "ABCDEF01-0000-0000-0000-000000000000"; }, "not a lower-case UUID"},
        {[](history::Run &r) { r.block.pop_back(); }, "3005 bytes, not 3006"},
        {[](history::Run &r) { r.block.push_back(0); }, "3007 bytes"},
        {[](history::Run &r) { r.startedAt = "2026-12-17T09:14:03"; }, "UTC offset"},
        {[](history::Run &r) { r.endedAt = "yesterday"; }, "UTC offset"},
    };
    for (const Case &c : cases) {
        history::Run run = sampleRun(emptyBlock());
        c.spoil(run);
        std::string message;
        EXPECT_EQ(kindOf([&] { store.keep(run); }, message), HistoryError::Kind::BadRun);
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
        EXPECT_NE(message.find(tmp.file("h.sqlite")), std::string::npos) << message;
    }
    // The same id twice: runs are never changed.
    const history::Run run = sampleRun(emptyBlock());
    store.keep(run);
    // Another block under the same id: had keep replaced the row, the load below would return the
    // full block. The kind is Failed, not BadRun, since the run is well formed and only clashes
    // with one already kept.
    history::Run again = sampleRun(fixtures::fullBlock());
    again.id = run.id;
    std::string message;
    EXPECT_EQ(kindOf([&] { store.keep(again); }, message), HistoryError::Kind::Failed);
    EXPECT_NE(message.find("UNIQUE"), std::string::npos) << message;
    EXPECT_EQ(store.list().size(), 1u);
    EXPECT_EQ(store.load(run.id).block, run.block);
}

TEST(HistoryStore, ListsNewestFirstAndFilters)
{
    TempFolder tmp;
    Store store = Store::openForKeeping(tmp.file("h.sqlite"));
    struct Given {
        const char *started;
        const char *serial;
        const char *station;
    };
    // Kept out of order; two in the same millisecond told apart by when they were kept.
    const Given given[] = {
        {"2026-03-01T10:00:00.000+03:00", "A1", "north"}, // 07:00Z
        {"2026-03-01T06:30:00.000Z", "B2", "north"},
        {"2026-03-01T08:00:00.000+01:00", "A1", "south"}, // 07:00Z, kept later
        {"2026-02-28T23:59:59.999-10:00", "A1", "south"}, // 03-01T09:59:59.999Z
        {"2026-03-01T07:00:00.001Z", "B2", "south"},
    };
    std::vector<std::string> ids;
    for (const Given &g : given) {
        history::Run run = sampleRun(fixtures::fullBlock(), g.started);
        run.tester.serial = g.serial;
        run.station = g.station;
        store.keep(run);
        ids.push_back(run.id);
    }
    auto listed = [&](const RunFilter &filter) {
        std::vector<std::string> got;
        for (const history::Run &run : store.list(filter))
            got.push_back(run.id);
        return got;
    };
    // Order goes by instant, not by text: 02-28 23:59:59.999 at -10:00 is 09:59:59.999Z on 03-01
    // and so the newest. Runs 0 and 2 share 07:00:00.000Z, and the later kept comes first.
    EXPECT_EQ(listed({}), (std::vector<std::string>{ids[3], ids[4], ids[2], ids[0], ids[1]}));
    RunFilter since;
    // The bound is inclusive: runs 0 and 2 start exactly then and stay, while run 1 at 06:30Z
    // drops out.
    since.sinceMs = *utcMilliseconds("2026-03-01T07:00:00Z");
    EXPECT_EQ(listed(since), (std::vector<std::string>{ids[3], ids[4], ids[2], ids[0]}));
    RunFilter window = since;
    // Inclusive as well: run 4 starts in this very millisecond and stays.
    window.untilMs = *utcMilliseconds("2026-03-01T07:00:00.001Z");
    EXPECT_EQ(listed(window), (std::vector<std::string>{ids[4], ids[2], ids[0]}));
    RunFilter bySerial;
    bySerial.testerSerial = "A1";
    EXPECT_EQ(listed(bySerial), (std::vector<std::string>{ids[3], ids[2], ids[0]}));
    RunFilter both = bySerial;
    both.station = "south";
    EXPECT_EQ(listed(both), (std::vector<std::string>{ids[3], ids[2]}));
    RunFilter none;
    none.station = "sout";
    EXPECT_TRUE(listed(none).empty());
    // A listing gives the record count but leaves the block empty; the block comes from load.
    const history::Run first = store.list({}).back();
    EXPECT_EQ(first.recordCount, 1000);
    EXPECT_TRUE(first.block.empty());
}

TEST(HistoryStore, ResolvesRun)
{
    TempFolder tmp;
    Store store = Store::openForKeeping(tmp.file("h.sqlite"));
    std::string message;
    EXPECT_EQ(kindOf([&] { store.resolve("latest"); }, message), HistoryError::Kind::NoSuchRun);
    const char *ids[] = {"0123abcd-0000-4000-8000-000000000001", "0123abce-0000-4000-8000-000000000002",
                         "0123abce-1000-4000-8000-000000000003"};
    // The second run starts last although the third is kept last, so latest must go by start time.
    const char *started[] = {"2026-01-01T00:00:00Z", "2026-01-03T00:00:00Z", "2026-01-02T00:00:00Z"};
    for (int i = 0; i < 3; ++i) {
        history::Run run = sampleRun(emptyBlock(), started[i]);
        run.id = ids[i];
        store.keep(run);
    }
    struct Case {
        const char *run;
        const char *id;   // or null: an error
        const char *says; // a part of its message
    };
    // Six characters are enough for a prefix: 0123ab passes the length check and is then ambiguous
    // among all three, while 0123a is too short. Hex digits match in either case, but the word
    // latest does not. A % is refused rather than searched for, as LIKE would take it for a
    // wildcard.
    const Case cases[] = {
        {"latest", ids[1], nullptr},
        {ids[2], ids[2], nullptr},
        {"0123ab", nullptr, "ambiguous"},
        {"0123abce", nullptr, "ambiguous"},
        {"0123abcd", ids[0], nullptr},
        {"0123ABCD", ids[0], nullptr},
        {"0123abce-1", ids[2], nullptr},
        {"0123a", nullptr, "too short"},
        {"", nullptr, "too short"},
        {"fedcba", nullptr, "no run has an id beginning fedcba"},
        {"0123abcd-0000-4000-8000-0000000000019", nullptr, "a prefix of it"},
        {"0123abcg", nullptr, "a prefix of it"},
        {"0123ab%", nullptr, "a prefix of it"},
        {"Latest", nullptr, "a prefix of it"},
        {"\x1b[2J0123ab", nullptr, "a prefix of it"},
    };
    for (const Case &c : cases) {
        if (c.id) {
            EXPECT_EQ(store.resolve(c.run), c.id) << c.run;
            continue;
        }
        EXPECT_EQ(kindOf([&] { store.resolve(c.run); }, message), HistoryError::Kind::NoSuchRun) << c.run;
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
        // An escape character repeated raw in the message could steer the user's terminal.
        EXPECT_EQ(message.find('\x1b'), std::string::npos) << message;
    }
}

TEST(HistoryStore, FourKeepingAtOnceKeepFourRuns)
{
    TempFolder tmp;
    const std::string path = tmp.file("new/h.sqlite");
    // A new file, so that making it is raced too.
    for (int round = 0; round < 3; ++round) {
        std::vector<std::thread> keepers;
        // One slot per thread, sized before the threads start, so they need no lock; the slots are
        // read only after the joins.
        std::vector<std::string> errors(4);
        for (int i = 0; i < 4; ++i)
            keepers.emplace_back([&, i] {
                // An exception leaving a thread's function would end the whole process, so it is
                // carried out as text.
                try {
                    OpenOptions options;
                    options.createFolders = true;
                    Store store = Store::openForKeeping(path, options);
                    store.keep(sampleRun(fixtures::fullBlock(i)));
                } catch (const std::exception &e) {
                    errors[static_cast<std::size_t>(i)] = e.what();
                }
            });
        for (std::thread &t : keepers)
            t.join();
        for (const std::string &e : errors)
            EXPECT_EQ(e, "");
    }
    // Three rounds of four runs make 12, so a run lost without an error would show here.
    EXPECT_EQ(Store::openForReading(path).list().size(), 12u);
}

TEST(HistoryStore, EveryNameIsAFileOnDisk)
{
    TempFolder tmp;
    char here[4096];
    ASSERT_TRUE(getcwd(here, sizeof here));
    // Relative names now land in the temporary folder. The former folder is restored below, since
    // the tests that follow run in the same process.
    ASSERT_EQ(chdir(tmp.path().c_str()), 0);
    // Names SQLite would otherwise take for a URI or a database in memory.
    const std::string names[] = {"file:h.sqlite?mode=memory", ":memory:", "file::memory:?cache=shared",
                                 "\x01\xff history \x1b.sqlite", tmp.file("file:abs.sqlite")};
    for (const std::string &name : names) {
        const history::Run run = sampleRun(fixtures::fullBlock());
        // This temporary Store closes at the end of the statement, so a database in memory would
        // be gone before the load below.
        Store::openForKeeping(name).keep(run);
        struct stat info {};
        EXPECT_EQ(stat(name.c_str(), &info), 0) << name;
        EXPECT_EQ(Store::openForReading(name).load(run.id).block, run.block) << name;
    }
    EXPECT_EQ(chdir(here), 0);
    try {
        Store::openForKeeping("");
        ADD_FAILURE() << "kept in no file";
    } catch (const HistoryError &e) {
        EXPECT_EQ(std::string(e.what()), "no history file is named, and there is no home folder to keep one in");
    }
}
