// Core figures: decoding a full block, the 100,000-row record file (load,
// save, grade) and the report workbook.
#include "core/block.h"
#include "core/file_replacement.h"
#include "core/grading.h"
#include "core/numtext.h"
#include "core/records.h"
#include "report/report.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::uint8_t> fullBlock()
{
    std::vector<std::uint8_t> block(druvin::BlockLength, 0);
    for (int k = 0; k < druvin::SlotCount; ++k) {
        const auto raw = static_cast<std::uint16_t>(40000 + 23 * k);
        druvin::writeSlot(block.data(), k + 1, {static_cast<std::uint8_t>(k % 6), raw});
    }
    return block;
}

druvin::Table bigTable(int rows)
{
    std::vector<druvin::Table::Row> data(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        druvin::Table::Row &row = data[static_cast<std::size_t>(r)];
        row[1] = std::to_string(r % 1000 + 1);
        row[2] = druvin::wavelengthText(static_cast<std::uint8_t>(r % 6));
        row[3] = druvin::powerText(static_cast<std::uint16_t>(r * 7 % 65536), ',');
    }
    druvin::Table t;
    t.assignRows(std::move(data));
    return t;
}

void BM_DecodeFullBlock(benchmark::State &state)
{
    const auto block = fullBlock();
    druvin::Table table;
    for (auto _ : state) {
        druvin::decodeMemoryBlock(block.data(), table, ',');
        benchmark::DoNotOptimize(table.rowCount());
    }
}
BENCHMARK(BM_DecodeFullBlock)->Unit(benchmark::kMillisecond);

void BM_LoadRecords100k(benchmark::State &state)
{
    const std::string file = druvin::serializeRecords(bigTable(100000));
    for (auto _ : state) {
        druvin::Table t;
        druvin::parseRecords(file, t);
        benchmark::DoNotOptimize(t.rowCount());
    }
}
BENCHMARK(BM_LoadRecords100k)->Unit(benchmark::kMillisecond);

void BM_SaveRecords100k(benchmark::State &state)
{
    const druvin::Table t = bigTable(100000);
    const std::string path = "druvin-bench-" + std::to_string(getpid()) + ".txt";
    for (auto _ : state) {
        std::string error;
        if (!druvin::writeFileAtomic(path, druvin::serializeRecords(t), error))
            state.SkipWithError(error.c_str());
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_SaveRecords100k)->Unit(benchmark::kMillisecond);

void BM_Grade100k(benchmark::State &state)
{
    druvin::Table t = bigTable(100000);
    for (auto _ : state) {
        const auto outcome = druvin::gradeTable(t, "-20", "P", "F", ',');
        benchmark::DoNotOptimize(outcome.ok);
    }
}
BENCHMARK(BM_Grade100k)->Unit(benchmark::kMillisecond);

// A report is made of a graded table: deviation and verdict columns filled.
void BM_Report(benchmark::State &state)
{
    druvin::Table t = bigTable(static_cast<int>(state.range(0)));
    if (!druvin::gradeTable(t, "-20", "P", "F", ',').ok)
        state.SkipWithError("grading failed");
    const std::string path = "druvin-bench-" + std::to_string(getpid()) + ".xlsx";
    for (auto _ : state) {
        std::string error;
        if (!druvin::writeReport(t, path, {"16.12.2026", ','}, error))
            state.SkipWithError(error.c_str());
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_Report)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(0.5);

} // namespace

BENCHMARK_MAIN();
