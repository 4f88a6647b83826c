// A line of benches: pushing 10,000 full runs (10 million records) to a
// central server, and the summary by day over them on the server and from
// the history. The server is a real PostgreSQL started here as the tests
// start theirs; the history is made once per run of this program.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/protocol.h"
#include "fleet/central_schema.h"
#include "fleet/connection.h"
#include "fleet/group_summary.h"
#include "fleet/push.h"
#include "fleet/server_tally.h"
#include "history/run_id.h"
#include "history/store.h"
#include "history/timestamp.h"
#include "tests/fleet/pg_server.h"

namespace {

using namespace druvin;
using druvin::fleet::testing::PgServer;

constexpr int Runs = 10000;

PgServer &theServer()
{
    static std::unique_ptr<PgServer> server = std::make_unique<PgServer>();
    return *server;
}

std::vector<std::uint8_t> benchBlock(int run)
{
    std::vector<std::uint8_t> block = emptyBlock();
    const int level = -6051 - 500 * (run % 40);
    for (int k = 0; k < SlotCount; ++k) {
        int raw = PowerOffset + level + (k * 37 + run * 11) % 3000 - 1500;
        if ((k + run) % 199 == 0)
            raw = 65535;
        writeSlot(block.data(), k + 1, {static_cast<std::uint8_t>(k % WavelengthCodeCount),
                                        static_cast<std::uint16_t>(raw < 0 ? 0 : raw > 65535 ? 65535 : raw)});
    }
    return block;
}

const std::string &historyFile()
{
    static std::string path;
    if (!path.empty())
        return path;
    path = "fleet.sqlite";
    std::remove(path.c_str());
    history::OpenOptions fast;
    fast.durable = false;
    history::Store store = history::Store::openForKeeping(path, fast);
    using namespace std::chrono;
    for (int i = 0; i < Runs; ++i) {
        const system_clock::time_point when = system_clock::time_point(seconds(1797488043)) - minutes(40) * i;
        history::Run run;
        run.id = history::newRunId();
        run.startedAt = history::localTimestamp(when);
        run.endedAt = history::localTimestamp(when + milliseconds(300));
        run.station = "bench-" + std::to_string(i % 50);
        run.tester = {"FT232R USB UART", "A10KX3Z" + std::to_string(i % 60), "/dev/ttyUSB0"};
        run.program = "druvin-cli";
        run.version = "0.1";
        run.block = benchBlock(i);
        store.keep(run);
    }
    return path;
}

// The database the last push filled.
std::string pushed;

void BM_FleetPush10k(benchmark::State &state)
{
    const std::string &path = historyFile();
    for (auto _ : state) {
        state.PauseTiming();
        // One filled database at a time: each holds some 2 GB.
        if (!pushed.empty())
            theServer().execute("postgres", "DROP DATABASE " + pushed);
        pushed = theServer().createDatabase();
        {
            fleet::Connection db(theServer().url(pushed));
            fleet::initCentral(db);
        }
        history::Store store = history::Store::openForKeeping(path);
        state.ResumeTiming();
        fleet::Connection db(theServer().url(pushed));
        const fleet::PushOutcome outcome = fleet::push(store, db);
        if (outcome.sent != Runs)
            state.SkipWithError("the push did not send every run");
    }
}
BENCHMARK(BM_FleetPush10k)->Unit(benchmark::kMillisecond)->Iterations(1);

Thresholds benchThresholds()
{
    Thresholds t;
    std::string error;
    for (const char *text : {"-20", "1550=-22", "1310=-21"})
        t.add(text, error);
    return t;
}

void BM_FleetSummaryByDayServer(benchmark::State &state)
{
    if (pushed.empty()) {
        state.SkipWithError("nothing pushed");
        return;
    }
    fleet::Connection db(theServer().url(pushed));
    const Thresholds thresholds = benchThresholds();
    for (auto _ : state) {
        const auto groups = fleet::summarizeGroups(fleet::serverTallies(db, history::GroupBy::Day, {}), thresholds);
        benchmark::DoNotOptimize(fleet::groupsJson(groups, history::GroupBy::Day));
    }
}
BENCHMARK(BM_FleetSummaryByDayServer)->Unit(benchmark::kMillisecond);

void BM_FleetSummaryByDayLocal(benchmark::State &state)
{
    const history::Store store = history::Store::openForReading(historyFile());
    const Thresholds thresholds = benchThresholds();
    for (auto _ : state) {
        const auto groups = fleet::summarizeGroups(store.groupTallies(history::GroupBy::Day, {}), thresholds);
        benchmark::DoNotOptimize(fleet::groupsJson(groups, history::GroupBy::Day));
    }
}
BENCHMARK(BM_FleetSummaryByDayLocal)->Unit(benchmark::kMillisecond);

constexpr int AcknowledgedRuns = 100000;

// A history of 100,000 runs (empty blocks) and a database holding them
// all, acknowledged to that history; made once per run of this program,
// as the repetitions share it. The database's name.
const std::string &acknowledgedFixture()
{
    static std::string database;
    if (!database.empty())
        return database;
    const std::string path = "acknowledged.sqlite";
    std::remove(path.c_str());
    history::OpenOptions fast;
    fast.durable = false;
    history::Store store = history::Store::openForKeeping(path, fast);
    std::vector<std::string> ids;
    for (int i = 0; i < AcknowledgedRuns; ++i) {
        const std::string at = history::localTimestamp(std::chrono::system_clock::time_point(
            std::chrono::seconds(1797488043) - std::chrono::minutes(8) * i));
        history::Run run;
        run.id = history::newRunId();
        run.startedAt = run.endedAt = at;
        run.station = "bench-" + std::to_string(i % 50);
        run.tester = {"FT232R USB UART", "A10KX3Z", "/dev/ttyUSB0"};
        run.program = "druvin-cli";
        run.version = "0.1";
        run.block = emptyBlock();
        store.keep(run);
        ids.push_back(run.id);
    }
    // The server holds them (rows made there, not pushed: the figure is the
    // asking, not the sending).
    const std::string name = theServer().createDatabase();
    fleet::Connection db(theServer().url(name));
    fleet::initCentral(db);
    std::string array = "{";
    for (const std::string &id : ids)
        array += (array.size() > 1 ? "," : "") + id;
    array += "}";
    db.run("INSERT INTO druvin.run (id, started_at, ended_at, started, ended, started_ms, day, station, "
           "tester_description, tester_serial, tester_port, program, version, source, decimal_separator, records, "
           "block) SELECT id, '', '', now(), now(), 0, current_date, '', '', '', '', '', '', 'cli', '.', 0, '' "
           "FROM unnest($1::uuid[]) AS a (id)",
           {array}, "make the runs");
    // As autovacuum would have by now.
    db.run("ANALYZE druvin.run", {}, "analyze the runs");
    store.acknowledge(fleet::requireCentral(db), ids);
    database = name;
    return database;
}

// A push with nothing new against a history of 100,000 runs the server
// acknowledged: the server is still asked which of them it lacks.
void BM_FleetPushNothingNew100k(benchmark::State &state)
{
    const std::string &database = acknowledgedFixture();
    history::Store store = history::Store::openForKeeping("acknowledged.sqlite");
    fleet::Connection db(theServer().url(database));
    for (auto _ : state) {
        const fleet::PushOutcome outcome = fleet::push(store, db);
        if (outcome.sent != 0 || outcome.held != 0 || !outcome.skipped.empty())
            state.SkipWithError("the push found something to send");
    }
}
BENCHMARK(BM_FleetPushNothingNew100k)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
