#include "table.h"

#include "cp1251.h"

#include <algorithm>

namespace druvin {

namespace {
const std::string kEmpty;
}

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

Table::Table() : rows_(2) {}

const std::string &Table::cell(int col, int row) const
{
    if (col < 0 || col >= Columns || row < 0 || row >= rowCount())
        return kEmpty;
    return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}

void Table::setCell(int col, int row, std::string text)
{
    if (col < 0 || col >= Columns || row < 0 || row >= rowCount())
        return;
    rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = std::move(text);
    if (observer_)
        observer_->cellsChanged(row, row, col, col);
}

void Table::addRow()
{
    const int row = rowCount();
    if (observer_)
        observer_->beginInsertRows(row, row);
    rows_.emplace_back();
    if (observer_)
        observer_->endInsertRows();
}

void Table::ClearTableRows()
{
    if (observer_)
        observer_->beginReset();
    rows_.resize(2);
    rows_[1] = Row();
    current_ = 1;
    if (observer_) {
        observer_->endReset();
        observer_->currentRowChanged(current_);
    }
}

void Table::assignRows(std::vector<Row> rows)
{
    if (observer_)
        observer_->beginReset();
    // The given storage becomes the table's: a large file's rows are not
    // moved again into memory touched for the first time, nor held twice.
    // With room for one more row, the header goes in front without allocating.
    rows.insert(rows.begin(), std::move(rows_[0]));
    if (rows.size() < 2)
        rows.emplace_back();
    rows_ = std::move(rows);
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
    if (rowCount() == 2) {
        for (int c = 0; c < ShownColumns; ++c)
            rows_[1][static_cast<std::size_t>(c)].clear();
        if (observer_)
            observer_->cellsChanged(1, 1, 0, ShownColumns - 1);
    } else {
        const int r = current_;
        if (observer_)
            observer_->beginRemoveRows(r, r);
        rows_.erase(rows_.begin() + r);
        if (observer_)
            observer_->endRemoveRows();
        if (current_ > rowCount() - 1) {
            current_ = rowCount() - 1;
        }
        if (observer_)
            observer_->currentRowChanged(current_);
    }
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
    Row moving = std::move(rows_[static_cast<std::size_t>(from)]);
    rows_.erase(rows_.begin() + from);
    rows_.insert(rows_.begin() + to, std::move(moving));
    if (observer_)
        observer_->endMoveRow();
    current_ = to;
    if (observer_)
        observer_->currentRowChanged(current_);
}

void Table::setUnsaved(bool unsaved)
{
    if (unsaved_ == unsaved)
        return;
    unsaved_ = unsaved;
    if (observer_)
        observer_->markerChanged(unsaved_);
}

bool Table::isEmpty() const
{
    for (std::size_t r = 1; r < rows_.size(); ++r)
        for (const std::string &c : rows_[r])
            if (!c.empty())
                return false;
    return true;
}

} // namespace druvin
