#include "core/records.h"

#include <algorithm>
#include <cstring>

#include "core/textfile.h"

namespace druvin {

std::string serializeRecords(const Table &table)
{
    std::string out;
    serializeRecords(table, out);
    return out;
}

void serializeRecords(const Table &table, std::string &out)
{
    // Written through a pointer, each row's cells read once: appending line
    // by line, or a pass to size the text first, is most of the time for a
    // large table. The text grows by doubling, its room kept from call to call.
    std::size_t used = 0;
    out.resize(out.capacity());
    for (int r = 1; r < table.rowCount(); ++r) {
        const RowArena::Cells cells = table.cells(r);
        std::size_t length = 0;
        for (std::string_view cell : cells)
            length += cell.size() + 2;
        if (out.size() - used < length)
            out.resize(std::max(2 * out.size(), used + length));
        char *p = out.data() + used;
        for (std::string_view cell : cells) {
            if (!cell.empty())
                std::memcpy(p, cell.data(), cell.size());
            p += cell.size();
            *p++ = '\r';
            *p++ = '\n';
        }
        used += length;
    }
    out.resize(used);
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
