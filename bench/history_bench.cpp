// History figures: keeping one full download, listing 100,000 runs, and a
// busy bench's year (12,500 downloads of 1000 records): its size on disk
// and its summary per wavelength. The big files are made once per run of
// this program, in the current folder, and used by every repetition.
#include "core/protocol.h"
#include "history/run_id.h"
#include "history/store.h"
#include "history/timestamp.h"

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace druvin;
using namespace druvin::history;

constexpr int YearRuns = 12500;
constexpr int ListRuns = 100000;

// A tester's block as a bench fills it: every slot, six wavelengths, the
// powers of one kind of component near a level that differs from run to
// run, a few above the range.
std::vector<std::uint8_t> benchBlock(int run)
{
    std::vector<std::uint8_t> block = emptyBlock();
    const int level = -60510 / 10 - 500 * (run % 40); // raw units below 0 dBm
    for (int k = 0; k < SlotCount; ++k) {
        const int spread = (k * 37 + run * 11) % 3000 - 1500;
        int raw = PowerOffset + level + spread;
        if ((k + run) % 199 == 0)
            raw = 65535;
        writeSlot(block.data(), k + 1, {static_cast<std::uint8_t>(k % WavelengthCodeCount),
                                        static_cast<std::uint16_t>(raw < 0 ? 0 : raw > 65535 ? 65535 : raw)});
    }
    return block;
}

history::Run benchRun(int number, std::vector<std::uint8_t> block)
{
    using namespace std::chrono;
    // One download every 40 minutes or so, going back from a fixed day.
    const system_clock::time_point when = system_clock::time_point(seconds(1797488043)) - minutes(40) * number;
    history::Run run;
    run.id = newRunId();
    run.startedAt = localTimestamp(when);
    run.endedAt = localTimestamp(when + milliseconds(300));
    run.station = "bench-" + std::to_string(number % 4);
    run.operatorName = "operator " + std::to_string(number % 7);
    run.tester = {"FT232R USB UART", "A10KX3Z" + std::to_string(number % 3), "/dev/ttyUSB0"};
    run.program = "druvin-cli";
    run.version = "0.1";
    run.block = std::move(block);
    run.decimalSeparator = ',';
    return run;
}

long long bytesOf(const std::string &path)
{
    struct stat info {};
    long long total = 0;
    for (const char *suffix : {"", "-wal", "-shm"})
        if (::stat((path + suffix).c_str(), &info) == 0)
            total += info.st_size;
    return total;
}

// Made on first use; every run kept through the store, as downloads keep them.
const std::string &fixture(const char *name, int runs, bool fullBlocks)
{
    static std::string year, list;
    std::string &path = fullBlocks ? year : list;
    if (!path.empty())
        return path;
    path = name;
    std::remove(path.c_str());
    OpenOptions fast;
    fast.durable = false;
    Store store = Store::openForKeeping(path, fast);
    for (int i = 0; i < runs; ++i)
        store.keep(benchRun(i, fullBlocks ? benchBlock(i) : emptyBlock()));
    return path;
}

Thresholds benchThresholds()
{
    Thresholds t;
    std::string error;
    for (const char *text : {"-20", "1550=-22", "1310=-21"})
        t.add(text, error);
    return t;
}

void BM_HistoryOpenKeepClose(benchmark::State &state)
{
    const std::string path = "keep.sqlite";
    std::remove(path.c_str());
    Store::openForKeeping(path); // the schema made, as after the first download
    int number = 0;
    for (auto _ : state) {
        state.PauseTiming();
        history::Run run = benchRun(number, benchBlock(number));
        ++number;
        state.ResumeTiming();
        Store store = Store::openForKeeping(path);
        store.keep(run);
    }
}
BENCHMARK(BM_HistoryOpenKeepClose)->Unit(benchmark::kMillisecond)->MinTime(0.5);

void BM_HistoryKeep(benchmark::State &state)
{
    const std::string path = "keep-open.sqlite";
    std::remove(path.c_str());
    Store store = Store::openForKeeping(path);
    int number = 0;
    for (auto _ : state) {
        state.PauseTiming();
        history::Run run = benchRun(number, benchBlock(number));
        ++number;
        state.ResumeTiming();
        store.keep(run);
    }
}
BENCHMARK(BM_HistoryKeep)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// What one sync of the disk costs here: keeping a run waits for one.
void BM_FsyncFloor(benchmark::State &state)
{
    std::FILE *file = std::fopen("fsync-floor", "wb");
    if (!file) {
        state.SkipWithError("cannot make a file");
        return;
    }
    const std::string page(4096, 'x');
    for (auto _ : state) {
        if (std::fwrite(page.data(), 1, page.size(), file) != page.size() || std::fflush(file) != 0 ||
            ::fsync(::fileno(file)) != 0)
            state.SkipWithError("cannot write and sync a file");
    }
    std::fclose(file);
}
BENCHMARK(BM_FsyncFloor)->Unit(benchmark::kMillisecond)->MinTime(0.5);

void BM_HistoryList100k(benchmark::State &state)
{
    const Store store = Store::openForReading(fixture("list.sqlite", ListRuns, false));
    for (auto _ : state) {
        // As a listing uses them: every run's texts looked at once.
        long long runs = 0;
        std::size_t bytes = 0;
        store.eachRun({}, [&](const history::Run &run) {
            ++runs;
            bytes += run.id.size() + run.startedAt.size() + run.station.size() + run.tester.serial.size();
        });
        if (runs != ListRuns)
            state.SkipWithError("the list is not the 100,000 runs kept");
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_HistoryList100k)->Unit(benchmark::kMillisecond);

void BM_HistoryYearSummary(benchmark::State &state)
{
    const std::string &path = fixture("year.sqlite", YearRuns, true);
    state.counters["fig_history_year_mb"] = static_cast<double>(bytesOf(path)) / 1e6;
    const Store store = Store::openForReading(path);
    const Thresholds thresholds = benchThresholds();
    for (auto _ : state) {
        const Summary summary = store.summarize({}, thresholds, ',');
        if (summary.total.records != static_cast<long long>(YearRuns) * SlotCount)
            state.SkipWithError("the summary does not count every record");
        benchmark::DoNotOptimize(summary.total.pass);
    }
}
BENCHMARK(BM_HistoryYearSummary)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
