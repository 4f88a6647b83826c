// The measurement table on screen and its two commands.
#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTableView>

#include <algorithm>
#include <string_view>

#include "cp1251.h"
#include "f_vek.h"
#include "grid_view.h"
#include "table_view.h"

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
    return QString::fromStdString(cp1251::toUtf8(cell.substr(0, ShownCellChars)))
        + QChar(0x2026);
}

} // namespace

// ---- TableModel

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
    return {};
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

// ---- HandleDelegate

void HandleDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                           const QModelIndex &index) const
{
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    QStyleOptionHeader header;
    header.rect = option.rect;
    header.palette = option.palette;
    header.fontMetrics = option.fontMetrics;
    header.state = QStyle::State_Enabled | QStyle::State_Raised;
    header.orientation = Qt::Vertical;
    header.position = QStyleOptionHeader::Middle;
    header.text = index.data(Qt::DisplayRole).toString();
    header.textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    // The style leaves its clip and pens behind; the other cells of the row follow.
    painter->save();
    style->drawControl(QStyle::CE_Header, &header, painter, widget);
    painter->restore();
}

// ---- RowMover

RowMover::RowMover(GridView *grid, druvin::Table &table)
    : QObject(grid), grid_(grid), view_(grid->handleColumn()), viewport_(view_->viewport()), table_(table),
      indicator_(new QFrame(grid))
{
    indicator_->setFrameShape(QFrame::NoFrame);
    indicator_->setAutoFillBackground(true);
    QPalette palette = indicator_->palette();
    palette.setColor(QPalette::Window, Qt::black);
    indicator_->setPalette(palette);
    indicator_->hide();
    viewport_->installEventFilter(this);
}

int RowMover::targetRow(int y) const
{
    const int rows = table_.dataRowCount();
    int modelRow = view_->rowAt(y);
    if (modelRow < 0)
        modelRow = y < 0 ? view_->rowAt(0) : rows - 1;
    if (modelRow < 0)
        modelRow = 0;
    return std::clamp(modelRow + 1, 1, rows);
}

void RowMover::showIndicator(int target)
{
    const int modelRow = target - 1;
    int y = view_->rowViewportPosition(modelRow);
    if (target > fromRow_)
        y += view_->rowHeight(modelRow);
    // Across the whole row: over the handle column and the cells beside it.
    const QRect cells = grid_->viewport()->geometry();
    indicator_->setGeometry(cells.x(), cells.y() + y - 1, cells.width(), 2);
    indicator_->show();
    indicator_->raise();
}

bool RowMover::eventFilter(QObject *watched, QEvent *event)
{
    // Only mouse events reach the view itself; the others may come while
    // the view is being torn down.
    if (watched != viewport_)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint pos = mouse->position().toPoint();
        fromRow_ = 0;
        dragging_ = false;
        if (mouse->button() == Qt::LeftButton && view_->columnAt(pos.x()) == 0) {
            const int modelRow = view_->rowAt(pos.y());
            if (modelRow >= 0) {
                fromRow_ = modelRow + 1;
                pressPos_ = pos;
            }
        }
        return false; // the press still selects the row
    }
    case QEvent::MouseMove: {
        if (fromRow_ == 0)
            return false;
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (!(mouse->buttons() & Qt::LeftButton)) {
            fromRow_ = 0;
            dragging_ = false;
            indicator_->hide();
            return false;
        }
        const QPoint pos = mouse->position().toPoint();
        if (!dragging_ && (pos - pressPos_).manhattanLength() < QApplication::startDragDistance())
            return true;
        if (!dragging_) {
            dragging_ = true;
            view_->viewport()->setCursor(Qt::SizeVerCursor);
        }
        QScrollBar *bar = view_->verticalScrollBar();
        if (pos.y() < 0)
            bar->setValue(bar->value() - 1);
        else if (pos.y() >= view_->viewport()->height())
            bar->setValue(bar->value() + 1);
        showIndicator(targetRow(pos.y()));
        return true; // no range selection while a row is carried
    }
    case QEvent::MouseButtonRelease: {
        if (fromRow_ == 0)
            return false;
        auto *mouse = static_cast<QMouseEvent *>(event);
        const int from = fromRow_;
        const bool moved = dragging_;
        fromRow_ = 0;
        dragging_ = false;
        indicator_->hide();
        view_->viewport()->unsetCursor();
        if (moved) {
            const int to = targetRow(mouse->position().toPoint().y());
            if (to != from)
                table_.moveRow(from, to);
        }
        return false;
    }
    default:
        return false;
    }
}

// ---- Shape

Shape::Shape(QWidget *parent) : QWidget(parent) {}

void Shape::setBrushColor(const QColor &color)
{
    if (brush_ == color)
        return;
    brush_ = color;
    update();
}

void Shape::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(brush_);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// ---- the window's table

void tF_VEK::setupTable()
{
    model_ = new TableModel(table_, this);
    SG_1->setModel(model_);
    SG_1->setItemDelegateForColumn(0, new HandleDelegate(SG_1));
    SG_1->handleColumn()->setItemDelegateForColumn(0, new HandleDelegate(SG_1->handleColumn()));
    SG_1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    SG_1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    SG_1->setRowHeight(17);
    SG_1->setHeaderHeight(17);

    QHeaderView *columns = SG_1->horizontalHeader();
    columns->setMinimumSectionSize(8);
    columns->setDefaultSectionSize(17);
    SG_1->handleColumn()->horizontalHeader()->setMinimumSectionSize(8);
    // The original widths, widened where this font needs more for a header text.
    static constexpr int widths[] = {17, 56, 54, 96, 81, 85};
    const QFontMetrics metrics(columns->font());
    const int margins = 2 * columns->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, columns) + 2;
    const auto &headers = headerTexts();
    for (int c = 0; c < druvin::Table::ShownColumns; ++c) {
        const QString text = QString::fromStdString(cp1251::toUtf8(headers[static_cast<std::size_t>(c)]));
        columns->resizeSection(c, std::max(widths[c], metrics.horizontalAdvance(text) + margins));
    }

    new RowMover(SG_1, table_);

    connect(SG_1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (syncingCurrent_ || !current.isValid() || model_->changingRows())
                    return;
                syncingCurrent_ = true;
                table_.setCurrentRow(current.row() + 1);
                syncingCurrent_ = false;
            });
    connect(model_, &TableModel::currentRowMoved, this, [this](int row) { syncCurrentRow(row); });
    connect(model_, &TableModel::structureChanged, this,
            [this] { syncCurrentRow(table_.currentRow()); });
    connect(model_, &TableModel::unsavedChanged, this, [this](bool unsaved) { showMarker(unsaved); });
    syncCurrentRow(table_.currentRow());
}

// Puts the view's focus and selection on the table's current row, keeping a
// selection the user is making when it already includes that row.
void tF_VEK::syncCurrentRow(int row)
{
    if (syncingCurrent_ || !model_ || row < 1 || row > table_.dataRowCount())
        return;
    QItemSelectionModel *selection = SG_1->selectionModel();
    const QModelIndex current = selection->currentIndex();
    if (current.isValid() && current.row() == row - 1 && selection->isRowSelected(row - 1))
        return;
    syncingCurrent_ = true;
    const int column = current.isValid() ? current.column() : 1;
    selection->setCurrentIndex(model_->index(row - 1, column),
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    syncingCurrent_ = false;
}

void tF_VEK::showMarker(bool unsaved)
{
    Sh_Save->setBrushColor(unsaved ? QColor(255, 0, 0) : QColor(255, 255, 255));
}

void tF_VEK::kn_ClearGridClick()
{
    table_.ClearTableRows();
}

void tF_VEK::kn_DelGridClick()
{
    // The table decides what happens to the marker: a deletion never hides
    // unsaved rows that are still there.
    table_.deleteCurrentRow();
}

} // namespace druvin::gui
