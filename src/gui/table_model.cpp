#include "gui/table_model.h"

#include <QBrush>
#include <QColor>

#include <algorithm>
#include <string_view>
#include <utility>

#include "core/cp1251.h"

namespace druvin::gui {

namespace {

// A cell can hold a whole file as one line, and laying out such a text takes
// Qt minutes or overflows it. The screen gets the start; the table keeps the
// whole text, so files still round-trip. Windows-1251 has one byte per character.
constexpr std::size_t ShownCellChars = 1000;

QString shownText(std::string_view cell)
{
    if (cell.size() <= ShownCellChars)
        return QString::fromStdString(cp1251::toUtf8(cell));
    return QString::fromStdString(cp1251::toUtf8(cell.substr(0, ShownCellChars))) + QChar(0x2026);
}

} // namespace

TableModel::TableModel(druvin::Table &table, QObject *parent) : QAbstractTableModel(parent), table_(table)
{
    table_.setObserver(this);
}

TableModel::~TableModel()
{
    table_.setObserver(nullptr);
}

int TableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : table_.dataRowCount();
}

int TableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : druvin::Table::ShownColumns;
}

QVariant TableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole)
        return shownText(table_.cell(index.column(), index.row() + 1));
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    // Only the text: a selected cell keeps the selection's colours.
    if (role == Qt::ForegroundRole && index.column() == druvin::Table::VerdictColumn && !failText_.empty() &&
        table_.cell(druvin::Table::VerdictColumn, index.row() + 1) == failText_)
        return QBrush(QColor(255, 0, 0));
    return {};
}

void TableModel::setFailText(std::string failText)
{
    if (failText == failText_)
        return;
    failText_ = std::move(failText);
    if (rowCount() > 0)
        emit dataChanged(index(0, druvin::Table::VerdictColumn),
                         index(rowCount() - 1, druvin::Table::VerdictColumn), {Qt::ForegroundRole});
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole)
        return shownText(table_.cell(section, 0));
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}

Qt::ItemFlags TableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void TableModel::beginReset()
{
    ++changing_;
    beginResetModel();
}

void TableModel::endReset()
{
    endResetModel();
    --changing_;
    emit structureChanged();
}

void TableModel::beginInsertRows(int first, int last)
{
    ++changing_;
    QAbstractTableModel::beginInsertRows({}, first - 1, last - 1);
}

void TableModel::endInsertRows()
{
    QAbstractTableModel::endInsertRows();
    --changing_;
}

void TableModel::beginRemoveRows(int first, int last)
{
    ++changing_;
    QAbstractTableModel::beginRemoveRows({}, first - 1, last - 1);
}

void TableModel::endRemoveRows()
{
    QAbstractTableModel::endRemoveRows();
    --changing_;
    emit structureChanged();
}

void TableModel::beginMoveRow(int from, int to)
{
    ++changing_;
    const int source = from - 1;
    const int target = to - 1;
    // Qt names the place before which the row lands, counted before the move.
    const int destination = target > source ? target + 1 : target;
    moving_ = beginMoveRows({}, source, source, {}, destination);
    if (!moving_)
        beginResetModel();
}

void TableModel::endMoveRow()
{
    if (moving_)
        endMoveRows();
    else
        endResetModel();
    moving_ = false;
    --changing_;
    emit structureChanged();
}

void TableModel::beginCellBatch()
{
    batching_ = true;
    batchFirstRow_ = 0;
    batchLastRow_ = -1;
}

void TableModel::endCellBatch()
{
    batching_ = false;
    if (batchFirstRow_ <= batchLastRow_)
        cellsChanged(batchFirstRow_, batchLastRow_, batchFirstCol_, batchLastCol_);
}

void TableModel::cellsChanged(int firstRow, int lastRow, int firstCol, int lastCol)
{
    if (batching_) {
        if (batchFirstRow_ > batchLastRow_) {
            batchFirstRow_ = firstRow;
            batchLastRow_ = lastRow;
            batchFirstCol_ = firstCol;
            batchLastCol_ = lastCol;
        } else {
            batchFirstRow_ = std::min(batchFirstRow_, firstRow);
            batchLastRow_ = std::max(batchLastRow_, lastRow);
            batchFirstCol_ = std::min(batchFirstCol_, firstCol);
            batchLastCol_ = std::max(batchLastCol_, lastCol);
        }
        return;
    }
    const int lastShown = druvin::Table::ShownColumns - 1;
    if (firstCol > lastShown)
        return;
    lastCol = std::min(lastCol, lastShown);
    if (firstRow <= 0) {
        emit headerDataChanged(Qt::Horizontal, firstCol, lastCol);
        firstRow = 1;
    }
    lastRow = std::min(lastRow, table_.dataRowCount());
    if (firstRow <= lastRow)
        emit dataChanged(index(firstRow - 1, firstCol), index(lastRow - 1, lastCol));
}

void TableModel::currentRowChanged(int row)
{
    emit currentRowMoved(row);
}

void TableModel::markerChanged(bool unsaved)
{
    emit unsavedChanged(unsaved);
}

} // namespace druvin::gui
