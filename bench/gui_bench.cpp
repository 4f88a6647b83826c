// Window figures: a full block decoded into the grid the window shows, and
// the 100,000-row record file loaded, saved and graded through the window's
// own commands, the grid attached and the window shown (offscreen).
#include <QApplication>
#include <QPushButton>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_window.h"
#include "core/block.h"
#include "core/file_replacement.h"
#include "core/numtext.h"
#include "core/records.h"

namespace {

using druvin::bench::BenchDialogs;
using druvin::bench::openWindow;

std::vector<std::uint8_t> fullBlock()
{
    std::vector<std::uint8_t> block(druvin::BlockLength, 0);
    for (int k = 0; k < druvin::SlotCount; ++k) {
        const auto raw = static_cast<std::uint16_t>(40000 + 23 * k);
        druvin::writeSlot(block.data(), k + 1, {static_cast<std::uint8_t>(k % 6), raw});
    }
    return block;
}

// The 100,000-row file: numbered records with wavelength and power.
std::string recordFile(int rows, char separator)
{
    std::vector<druvin::Table::Row> data(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        druvin::Table::Row &row = data[static_cast<std::size_t>(r)];
        row[1] = std::to_string(r % 1000 + 1);
        row[2] = druvin::wavelengthText(static_cast<std::uint8_t>(r % 6));
        row[3] = druvin::powerText(static_cast<std::uint16_t>(r * 7 % 65536), separator);
    }
    druvin::Table t;
    t.assignRows(std::move(data));
    return druvin::serializeRecords(t);
}

void BM_WindowDecodeFullBlock(benchmark::State &state)
{
    BenchDialogs dialogs;
    auto w = openWindow(dialogs);
    const auto block = fullBlock();
    for (auto _ : state) {
        w->decodeBlock(block.data());
        benchmark::DoNotOptimize(w->table().rowCount());
    }
}
BENCHMARK(BM_WindowDecodeFullBlock)->Unit(benchmark::kMillisecond);

// The same, until the grid has been painted with the new rows.
void BM_WindowDecodeFullBlockPainted(benchmark::State &state)
{
    BenchDialogs dialogs;
    auto w = openWindow(dialogs);
    const auto block = fullBlock();
    auto *grid = w->findChild<QTableView *>(QStringLiteral("SG_1"));
    for (auto _ : state) {
        w->decodeBlock(block.data());
        grid->viewport()->repaint();
    }
}
BENCHMARK(BM_WindowDecodeFullBlockPainted)->Unit(benchmark::kMillisecond);

class RecordFile {
public:
    explicit RecordFile(char separator) : path_("druvin-bench-" + std::to_string(getpid()) + ".txt")
    {
        std::string error;
        if (!druvin::writeFileAtomic(path_, recordFile(100000, separator), error))
            std::fprintf(stderr, "%s\n", error.c_str());
    }
    ~RecordFile() { std::remove(path_.c_str()); }
    QString path() const { return QString::fromStdString(path_); }

private:
    std::string path_;
};

void BM_WindowLoad100k(benchmark::State &state)
{
    BenchDialogs dialogs;
    auto w = openWindow(dialogs);
    const RecordFile file(w->decimalSeparator());
    for (auto _ : state) {
        dialogs.openName = file.path();
        w->kn_OpenClick();
        if (w->table().dataRowCount() != 100000)
            state.SkipWithError("the file did not load");
    }
}
BENCHMARK(BM_WindowLoad100k)->Unit(benchmark::kMillisecond);

void BM_WindowSave100k(benchmark::State &state)
{
    BenchDialogs dialogs;
    auto w = openWindow(dialogs);
    const RecordFile file(w->decimalSeparator());
    dialogs.openName = file.path();
    w->kn_OpenClick();
    for (auto _ : state) {
        dialogs.saveName = file.path();
        if (!w->kn_SaveClick())
            state.SkipWithError("the file was not saved");
    }
}
BENCHMARK(BM_WindowSave100k)->Unit(benchmark::kMillisecond);

void BM_WindowGrade100k(benchmark::State &state)
{
    BenchDialogs dialogs;
    auto w = openWindow(dialogs);
    const RecordFile file(w->decimalSeparator());
    dialogs.openName = file.path();
    w->kn_OpenClick();
    auto *accept = w->findChild<QPushButton *>(QStringLiteral("kn_Accept_Rang"));
    for (auto _ : state) {
        accept->click();
        if (dialogs.errors > 0)
            state.SkipWithError("grading failed");
    }
}
BENCHMARK(BM_WindowGrade100k)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
