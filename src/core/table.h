#pragma once
// The measurement table: a fixed header row 0 and data rows 1.., never fewer
// than one, eleven text cells each (0..5 shown, 6..10 hidden). Cells are
// Windows-1251 byte strings. Also carries the unsaved-data marker.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/row_arena.h"

namespace druvin {

class TableObserver {
public:
    virtual ~TableObserver() = default;
    // Rows are data-row indices as in the table (1..); row 0 is the header.
    virtual void beginReset() {}
    virtual void endReset() {}
    virtual void beginInsertRows(int /*first*/, int /*last*/) {}
    virtual void endInsertRows() {}
    virtual void beginRemoveRows(int /*first*/, int /*last*/) {}
    virtual void endRemoveRows() {}
    // `to` is the index the row ends up at.
    virtual void beginMoveRow(int /*from*/, int /*to*/) {}
    virtual void endMoveRow() {}
    virtual void cellsChanged(int /*firstRow*/, int /*lastRow*/, int /*firstCol*/, int /*lastCol*/) {}
    virtual void currentRowChanged(int /*row*/) {}
    virtual void markerChanged(bool /*unsaved*/) {}
};

class Table {
public:
    static constexpr int Columns = RowArena::Columns;
    static constexpr int ShownColumns = 6;
    static constexpr int NumberColumn = 1;
    static constexpr int WavelengthColumn = 2;
    // The measured power; grading writes the deviation and the verdict after it.
    static constexpr int PowerColumn = 3;
    static constexpr int DeviationColumn = PowerColumn + 1;
    static constexpr int VerdictColumn = PowerColumn + 2;
    using Row = std::array<std::string, Columns>;

    Table();

    void setObserver(TableObserver *observer) { observer_ = observer; }

    // Rows including the header row; always 2 or more.
    int rowCount() const { return static_cast<int>(rows_.size()) + 1; }
    int dataRowCount() const { return rowCount() - 1; }

    // Out-of-range cells read as empty; writes to them are ignored. The view
    // is valid until the table next changes.
    std::string_view cell(int col, int row) const;
    void setCell(int col, int row, std::string_view text);
    // All cells of a data row at once, as views like cell()'s.
    RowArena::Cells cells(int row) const { return rows_.cells(static_cast<std::size_t>(row - 1)); }
    // Cells firstCol .. firstCol + count - 1 of one data row in one change.
    void setCells(int row, int firstCol, const std::string_view *texts, int count);
    // The same for many data rows in one change; edits name data rows (1..),
    // ascending, `count` texts each.
    void setCells(const RowArena::Edits &edits, int firstCol, int count);
    // A copy of one row's cells (row 0 the header); out of range throws.
    Row row(int row) const;

    // Appends one empty row at the bottom.
    void addRow();
    // Empties the table to one blank data row; header and marker untouched.
    void ClearTableRows();
    // Replaces all data rows at once (an empty list leaves one blank row);
    // header and marker untouched.
    void assignRows(const std::vector<Row> &rows);
    // The same with rows already stored, taken over without copying.
    void assignRows(RowArena rows);
    // The same, handing the table's previous rows back in `rows`, so that
    // their storage can be used again.
    void swapRows(RowArena &rows);

    int currentRow() const { return current_; }
    void setCurrentRow(int row);

    // Deletes the current row. With one data row, blanks its columns 0..5
    // and keeps its hidden cells. The marker is left as it was, unless the
    // table is left without any data, when it becomes clear.
    void deleteCurrentRow();

    // Moves data row `from` so that it ends up at index `to`; the rows in
    // between shift by one. The current row follows the moved row.
    void moveRow(int from, int to);

    // True when the table holds downloaded data that has not been saved.
    bool unsaved() const { return unsaved_; }
    void setUnsaved(bool unsaved);

    // True when every data row is blank in all eleven cells.
    bool isEmpty() const;

private:
    Row header_;
    RowArena rows_; // data rows 1.. at 0..
    int current_ = 1;
    bool unsaved_ = false;
    TableObserver *observer_ = nullptr;
};

// The header texts of columns 1..5 (Windows-1251).
const std::array<std::string, 6> &headerTexts();

} // namespace druvin
