#include "records.h"

#include "textfile.h"

#include <algorithm>

namespace druvin {

std::string serializeRecords(const Table &table)
{
    std::string out;
    for (int r = 1; r < table.rowCount(); ++r)
        for (const std::string &cell : table.row(r))
            appendLine(out, cell);
    return out;
}

void parseRecords(std::string_view data, Table &table)
{
    LineReader reader(data);
    std::vector<Table::Row> rows;
    // One allocation for all rows: a large file would otherwise move every
    // row several times. The table puts its header in the spare row.
    const auto lines = static_cast<std::size_t>(std::count(data.begin(), data.end(), '\n'));
    rows.reserve(lines / 11 + 2);
    while (!reader.atEnd()) {
        Table::Row row;
        for (std::string &cell : row)
            cell = reader.readLine();
        rows.push_back(std::move(row));
    }
    table.assignRows(std::move(rows));
}

} // namespace druvin
