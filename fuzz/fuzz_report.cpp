// Random tables (cells cut from the input at line breaks) always make a workbook.
#include "core/records.h"
#include "report/report.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const std::string path = "druvin-fuzz-report-" + std::to_string(::getpid()) + ".xlsx";
    druvin::Table table;
    druvin::parseRecords(std::string_view(reinterpret_cast<const char *>(data), size), table);
    std::string error;
    if (!druvin::writeReport(table, path, {"16.12.2026", size % 2 ? ',' : '.'}, error))
        std::abort();
    ::unlink(path.c_str());
    return 0;
}
