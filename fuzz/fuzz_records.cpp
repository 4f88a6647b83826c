// Any file loads; saving what was loaded and loading it again gives the same table.
#include "core/grading.h"
#include "core/records.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    druvin::Table table;
    druvin::parseRecords(text, table);
    if (table.rowCount() < 2)
        std::abort();
    const std::string saved = druvin::serializeRecords(table);
    druvin::Table again;
    druvin::parseRecords(saved, again);
    if (again.rowCount() != table.rowCount() || druvin::serializeRecords(again) != saved)
        std::abort();
    druvin::gradeTable(table, "-20", "P", "F", size % 2 ? ',' : '.');
    return 0;
}
