#include "core/records.h"

#include <cstring>

#include "core/line_reader.h"

namespace druvin {

std::string serializeRecords(const Table &table)
{
    std::string out;
    serializeRecords(table, out);
    return out;
}

void serializeRecords(const Table &table, std::string &out)
{
    std::size_t length = 0;
    for (int r = 1; r < table.rowCount(); ++r)
        for (std::string_view cell : table.cells(r))
            length += cell.size() + 2;
    // Sized once and written through a pointer: appending line by line is
    // most of the time for a large table.
    out.resize(length);
    char *p = out.data();
    for (int r = 1; r < table.rowCount(); ++r)
        for (std::string_view cell : table.cells(r)) {
            if (!cell.empty())
                std::memcpy(p, cell.data(), cell.size());
            p += cell.size();
            *p++ = '\r';
            *p++ = '\n';
        }
}

void parseRecords(std::string_view data, Table &table)
{
    RowArena rows;
    // Each cell takes one length byte where the file has at least one line
    // end, so the file's size holds the rows (a cut-short last group aside).
    rows.reserve(0, data.size() + Table::Columns);
    parseRecordRows(data, rows);
    table.assignRows(std::move(rows));
}

void parseRecordRows(std::string_view data, RowArena &rows)
{
    LineReader reader(data);
    std::string scratch[Table::Columns];
    while (!reader.atEnd()) {
        RowArena::Cells cells;
        for (int c = 0; c < Table::Columns; ++c)
            cells[static_cast<std::size_t>(c)] = reader.nextLine(scratch[c]);
        rows.append(cells);
    }
}

} // namespace druvin
