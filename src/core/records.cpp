#include "records.h"

#include "textfile.h"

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
    while (!reader.atEnd()) {
        Table::Row row;
        for (std::string &cell : row)
            cell = reader.readLine();
        rows.push_back(std::move(row));
    }
    table.assignRows(std::move(rows));
}

} // namespace druvin
