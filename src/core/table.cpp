/*
 * Holds the table's cells and reports changes to an optional observer. Data rows live in a
 * RowArena and the header in an array of its own, so table row r is arena row r - 1. Adding,
 * removing, moving or replacing rows is framed by a begin call before the change and an end call
 * after it, while cell writes are reported once, afterwards. A new current row is announced last,
 * when the rows and current_ agree again.
 */
#include "core/table.h"

#include "core/cp1251.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace druvin {

// Built on the first call and shared by later ones. Column 0 has an empty text, so the index is
// the column number.
const std::array<std::string, 6> &headerTexts()
{
    static const std::array<std::string, 6> texts = {
        std::string(),
        cp1251::fromUtf8OrDie(" №"),
        cp1251::fromUtf8OrDie(" Волна"),
        cp1251::fromUtf8OrDie(" Мощность (dBm)"),
        cp1251::fromUtf8OrDie(" Отклонение"),
        cp1251::fromUtf8OrDie(" Итог"),
    };
    return texts;
}

Table::Table()
{
    // The blank row sets up the rule of at least one data row, without which the clamp in
    // setCurrentRow() would have its upper bound below its lower. The header stays blank until
    // setCell() fills row 0.
    rows_.appendBlank();
}

std::string_view Table::cell(int col, int row) const
{
    if (col < 0 || col >= Columns || row < 0 || row >= rowCount())
        return {};
    if (row == 0)
        return header_[static_cast<std::size_t>(col)];
    return rows_.cell(static_cast<std::size_t>(row - 1), col);
}

void Table::setCell(int col, int row, std::string_view text)
{
    if (col < 0 || col >= Columns || row < 0 || row >= rowCount())
        return;
    if (row == 0)
        header_[static_cast<std::size_t>(col)] = text;
    else
        rows_.set(static_cast<std::size_t>(row - 1), col, &text, 1);
    if (observer_)
        observer_->cellsChanged(row, row, col, col);
}

void Table::setCells(int row, int firstCol, const std::string_view *texts, int count)
{
    // The header is refused here, unlike in setCell(). The range must fit as a whole: from column
    // 9, two cells fill columns 9 and 10, and three are ignored altogether.
    if (row < 1 || row >= rowCount() || firstCol < 0 || count < 1 || firstCol + count > Columns)
        return;
    rows_.set(static_cast<std::size_t>(row - 1), firstCol, texts, count);
    if (observer_)
        observer_->cellsChanged(row, row, firstCol, firstCol + count - 1);
}

// The whole batch is checked before the first write, so a malformed one changes nothing. `ends`
// holds one entry per cell: two rows of three cells need six.
void Table::setCells(const RowArena::Edits &edits, int firstCol, int count)
{
    const std::size_t n = edits.rows.size();
    if (n == 0 || firstCol < 0 || count < 1 || firstCol + count > Columns ||
        edits.ends.size() != n * static_cast<std::size_t>(count) || edits.ends.back() > edits.text.size())
        return;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t r = edits.rows[i];
        // Strictly ascending, so a row named twice is refused too, and the first and last entries
        // bound the range reported below.
        if (r < 1 || r >= static_cast<std::size_t>(rowCount()) || (i > 0 && r <= edits.rows[i - 1]))
            return;
    }
    // Ends that never fall give no cell a negative length, and as the last one lies within the
    // text, all do.
    for (std::size_t k = 1; k < edits.ends.size(); ++k)
        if (edits.ends[k] < edits.ends[k - 1])
            return;
    rows_.setMany(edits, 1, firstCol, count);
    // One report spans the first to the last edited row and may take in rows between them that
    // were not edited.
    if (observer_)
        observer_->cellsChanged(static_cast<int>(edits.rows.front()), static_cast<int>(edits.rows.back()), firstCol,
                                firstCol + count - 1);
}

Table::Row Table::row(int row) const
{
    if (row < 0 || row >= rowCount())
        throw std::out_of_range("Table::row");
    Row out;
    for (int c = 0; c < Columns; ++c)
        out[static_cast<std::size_t>(c)] = cell(c, row);
    return out;
}

void Table::addRow()
{
    const int row = rowCount();
    if (observer_)
        observer_->beginInsertRows(row, row);
    rows_.appendBlank();
    if (observer_)
        observer_->endInsertRows();
}

void Table::ClearTableRows()
{
    if (observer_)
        observer_->beginReset();
    rows_.clear();
    rows_.appendBlank();
    // The old index may lie past the end now. The observer hears of row 1 even if it was current
    // before, since the row behind it is a new one.
    current_ = 1;
    if (observer_) {
        observer_->endReset();
        observer_->currentRowChanged(current_);
    }
}

void Table::assignRows(const std::vector<Row> &rows)
{
    RowArena arena;
    std::size_t bytes = 0;
    for (const Row &row : rows)
        for (const std::string &c : row)
            bytes += c.size() + 1;
    arena.reserve(rows.size(), bytes);
    for (const Row &row : rows) {
        RowArena::Cells cells;
        for (int c = 0; c < Columns; ++c)
            cells[static_cast<std::size_t>(c)] = row[static_cast<std::size_t>(c)];
        arena.append(cells);
    }
    assignRows(std::move(arena));
}

void Table::assignRows(RowArena rows)
{
    // The parameter receives the previous rows in the swap and frees them on return.
    swapRows(rows);
}

void Table::swapRows(RowArena &rows)
{
    if (observer_)
        observer_->beginReset();
    // Filled before the swap, so the table itself is at no moment without a data row.
    if (rows.size() == 0)
        rows.appendBlank();
    std::swap(rows_, rows);
    current_ = 1;
    if (observer_) {
        observer_->endReset();
        observer_->currentRowChanged(current_);
    }
}

void Table::setCurrentRow(int row)
{
    row = std::clamp(row, 1, rowCount() - 1);
    if (row == current_)
        return;
    current_ = row;
    if (observer_)
        observer_->currentRowChanged(current_);
}

void Table::deleteCurrentRow()
{
    // Header and one data row: erasing it would leave none, so its shown cells are blanked
    // instead.
    if (rowCount() == 2) {
        const std::array<std::string_view, ShownColumns> blank{};
        rows_.set(0, 0, blank.data(), ShownColumns);
        if (observer_)
            observer_->cellsChanged(1, 1, 0, ShownColumns - 1);
    } else {
        const int r = current_;
        if (observer_)
            observer_->beginRemoveRows(r, r);
        rows_.erase(static_cast<std::size_t>(r - 1));
        if (observer_)
            observer_->endRemoveRows();
        // Only deleting the bottom row moves the index: of rows 1 to 3, deleting 3 makes 2
        // current, while deleting 2 keeps index 2, now the former row 3.
        if (current_ > rowCount() - 1) {
            current_ = rowCount() - 1;
        }
        if (observer_)
            observer_->currentRowChanged(current_);
    }
    // Hidden cells count as data here, so a last row that keeps some leaves the marker alone.
    if (isEmpty())
        setUnsaved(false);
}

void Table::moveRow(int from, int to)
{
    const int last = rowCount() - 1;
    if (from < 1 || from > last || to < 1 || to > last || from == to)
        return;
    if (observer_)
        observer_->beginMoveRow(from, to);
    rows_.move(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - 1));
    if (observer_)
        observer_->endMoveRow();
    // Set even when another row was current before the move.
    current_ = to;
    if (observer_)
        observer_->currentRowChanged(current_);
}

void Table::setUnsaved(bool unsaved)
{
    // Returning early keeps the observer from hearing of a marker that did not change.
    if (unsaved_ == unsaved)
        return;
    unsaved_ = unsaved;
    if (observer_)
        observer_->markerChanged(unsaved_);
}

bool Table::isEmpty() const
{
    for (std::size_t r = 0; r < rows_.size(); ++r)
        if (!rows_.rowIsBlank(r))
            return false;
    return true;
}

} // namespace druvin
