// Device link figures, on a real Qt event loop as the window runs it:
//   - a download through the simulated tester at real wire pacing: what the
//     link adds to the wire time of the block, from the click (after a quiet
//     spell) to the block decoded into the table (median of 10);
//   - what the link costs while nothing happens: connected with the receiver
//     polling, and searching with no tester attached (serial backend over
//     this machine's devices, and the simulated tester with none).
// Each figure is a user counter named fig_*; bench/figures.py prints it
// beside its goal.
#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

#include "core/block.h"
#include "core/table.h"
#include "gui/qt_gui_poster.h"
#include "link/link.h"
#include "link/link_ui.h"
#include "link/serial_driver.h"
#include "link/sim_driver.h"

namespace {

using namespace druvin;
using namespace druvin::link;
using Clock = std::chrono::steady_clock;

// The window's part, without a window: boxes close at once, the search timer
// is a real 100 ms timer, blocks are decoded into a table.
class BenchUi : public LinkUi {
public:
    BenchUi()
    {
        timer_.setInterval(100);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (link)
                link->searchTick();
        });
        // As the window does: the request's wait for a quiet line.
        quietTimer_.setInterval(1);
        QObject::connect(&quietTimer_, &QTimer::timeout, [this] {
            if (link)
                link->requestTick();
        });
    }

    void setStatus(PortStatus code) override { status = code; }
    void setStartEnabled(bool enabled) override { startEnabled = enabled; }
    void setSearchTimerEnabled(bool enabled) override
    {
        if (enabled)
            timer_.start();
        else
            timer_.stop();
    }
    void setQuietTimerEnabled(bool enabled) override
    {
        if (enabled)
            quietTimer_.start();
        else
            quietTimer_.stop();
    }
    void showWarning(PortWarning) override {}
    void showDriverError(const DriverFailure &) override {}
    void setProgress(int) override {}
    void clearTable() override { table.ClearTableRows(); }
    void decodeBlock(const std::uint8_t *block) override
    {
        druvin::decodeMemoryBlock(block, table, ',');
        decodedAt = Clock::now();
        ++decodes;
        if (waiting)
            waiting->quit();
    }
    void processPendingEvents() override { QCoreApplication::processEvents(); }

    bool searching() const { return timer_.isActive(); }

    Link *link = nullptr;
    PortStatus status{};
    bool startEnabled = false;
    druvin::Table table;
    Clock::time_point decodedAt;
    int decodes = 0;
    QEventLoop *waiting = nullptr;

private:
    QTimer timer_;
    QTimer quietTimer_;
};

// A link as the window holds it: the poster outlives the link.
struct Session {
    explicit Session(std::shared_ptr<Driver> driver) : link(std::move(driver), ui, poster) { ui.link = &link; }
    ~Session() { link.shutdown(); }

    druvin::gui::QtGuiPoster poster;
    BenchUi ui;
    Link link;
};

void runEventLoopFor(std::chrono::milliseconds wall)
{
    QEventLoop loop;
    QTimer::singleShot(wall, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Percent of one core the whole process used while the event loop ran.
double idleCpuPercent(std::chrono::milliseconds wall)
{
    const double cpu0 = processCpuSeconds();
    const auto wall0 = Clock::now();
    runEventLoopFor(wall);
    const double cpu1 = processCpuSeconds();
    const std::chrono::duration<double> elapsed = Clock::now() - wall0;
    return 100.0 * (cpu1 - cpu0) / elapsed.count();
}

constexpr auto IdleWindow = std::chrono::milliseconds(3000);

void BM_DownloadAtWirePacing(benchmark::State &state)
{
    Session s(std::make_shared<SimDriver>(druvin::link::defaultSimBlock()));
    s.link.discover();
    if (!s.link.receiverRunning()) {
        state.SkipWithError("the simulated tester did not connect");
        return;
    }
    const double wireMs = 1000.0 * druvin::BlockLength / SimDriver::BytesPerSecond;
    std::vector<double> added;
    for (auto _ : state) {
        // Clicks come after a quiet spell, when the receiver has slowed down
        // and the line has been silent long enough to send at once.
        runEventLoopFor(std::max<std::chrono::milliseconds>(s.link.state().quietWindow, druvin::link::TalkingLineQuiet) +
                        std::chrono::milliseconds(200));
        QEventLoop loop;
        s.ui.waiting = &loop;
        const int before = s.ui.decodes;
        const auto start = Clock::now();
        s.link.requestDownload();
        QTimer::singleShot(std::chrono::seconds(5), &loop, &QEventLoop::quit);
        loop.exec();
        s.ui.waiting = nullptr;
        if (s.ui.decodes != before + 1) {
            state.SkipWithError("no block decoded within 5 s");
            return;
        }
        const std::chrono::duration<double, std::milli> took = s.ui.decodedAt - start;
        added.push_back(took.count() - wireMs);
        state.SetIterationTime(took.count() / 1000.0);
    }
    std::sort(added.begin(), added.end());
    const std::size_t n = added.size();
    const double median = n % 2 ? added[n / 2] : (added[n / 2 - 1] + added[n / 2]) / 2;
    state.counters["fig_download_added_ms"] = median;
    state.counters["fig_download_added_max_ms"] = added.back();
    state.counters["rows"] = s.ui.table.dataRowCount();
}
BENCHMARK(BM_DownloadAtWirePacing)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_IdleConnected(benchmark::State &state)
{
    Session s(std::make_shared<SimDriver>(druvin::link::defaultSimBlock()));
    s.link.discover();
    if (!s.link.receiverRunning()) {
        state.SkipWithError("the simulated tester did not connect");
        return;
    }
    runEventLoopFor(std::chrono::milliseconds(200));
    double percent = 0;
    for (auto _ : state)
        percent = idleCpuPercent(IdleWindow);
    state.counters["fig_idle_connected_pct"] = percent;
}
BENCHMARK(BM_IdleConnected)->Iterations(1)->Unit(benchmark::kMillisecond);

void idleSearching(benchmark::State &state, std::shared_ptr<Driver> driver, const char *counter)
{
    Session s(std::move(driver));
    s.link.discover();
    if (!s.ui.searching()) {
        state.SkipWithError("a tester is attached: nothing to search for");
        return;
    }
    runEventLoopFor(std::chrono::milliseconds(200));
    double percent = 0;
    for (auto _ : state)
        percent = idleCpuPercent(IdleWindow);
    state.counters[counter] = percent;
}

void BM_IdleSearchingSerial(benchmark::State &state)
{
    idleSearching(state, std::make_shared<SerialDriver>(), "fig_idle_searching_serial_pct");
}
BENCHMARK(BM_IdleSearchingSerial)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_IdleSearchingSimulated(benchmark::State &state)
{
    auto sim = std::make_shared<SimDriver>();
    sim->setDevices({});
    idleSearching(state, sim, "fig_idle_searching_sim_pct");
}
BENCHMARK(BM_IdleSearchingSimulated)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The link posts to the GUI thread's event loop: this thread's.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
