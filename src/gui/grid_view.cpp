#include "gui/grid_view.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>

namespace druvin::gui {

namespace {

// Keys move the highlight with the current row: only Shift extends a range.
// Ctrl+click adds a row rather than toggling it, and a press beside the rows
// leaves the selection as it is, so the current row never goes unpainted.
QItemSelectionModel::SelectionFlags rowCommand(QItemSelectionModel::SelectionFlags command, const QModelIndex &index,
                                               const QEvent *event)
{
    if (!event)
        return command;
    switch (event->type()) {
    case QEvent::KeyPress:
        if (static_cast<const QKeyEvent *>(event)->modifiers() & Qt::ShiftModifier)
            return command;
        return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        if (!index.isValid() && event->type() != QEvent::MouseMove)
            return QItemSelectionModel::NoUpdate;
        if (command & (QItemSelectionModel::Toggle | QItemSelectionModel::Deselect)) {
            command &= ~(QItemSelectionModel::Toggle | QItemSelectionModel::Deselect);
            command |= QItemSelectionModel::Select;
        }
        return command;
    default:
        return command;
    }
}

class HandleView : public QTableView {
public:
    using QTableView::QTableView;

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index, const QEvent *event) const override
    {
        return rowCommand(QTableView::selectionCommand(index, event), index, event);
    }
};

void setUpRows(QTableView *view)
{
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setTabKeyNavigation(false);
    view->setShowGrid(true);
    view->setWordWrap(false);
    view->setCornerButtonEnabled(false);
    QHeaderView *rows = view->verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView *columns = view->horizontalHeader();
    columns->setSectionsMovable(false);
    columns->setSectionsClickable(false);
    columns->setHighlightSections(false);
    columns->setStretchLastSection(false);
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

} // namespace

GridView::GridView(QWidget *parent) : QTableView(parent), handles_(new HandleView(this))
{
    setUpRows(this);
    setUpRows(handles_);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    handles_->setFocusPolicy(Qt::NoFocus); // a press on it focuses the grid
    handles_->setFrameShape(QFrame::NoFrame);
    handles_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    handles_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    handles_->setVerticalScrollMode(verticalScrollMode());
    // Above the cells and the header, below the scroll bars.
    viewport()->stackUnder(handles_);

    connect(handles_->verticalScrollBar(), &QScrollBar::valueChanged, verticalScrollBar(), &QScrollBar::setValue);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, handles_->verticalScrollBar(), &QScrollBar::setValue);
    // The handle column's width can be dragged on either header.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        if (section != 0)
            return;
        handles_->horizontalHeader()->resizeSection(0, size);
        placeHandles();
    });
    connect(handles_->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        if (section == 0)
            horizontalHeader()->resizeSection(0, size);
    });
}

void GridView::setModel(QAbstractItemModel *model)
{
    QTableView::setModel(model);
    handles_->setModel(model);
    handles_->setSelectionModel(selectionModel());
    showOnlyHandleColumn();
    if (model)
        connect(model, &QAbstractItemModel::columnsInserted, this, &GridView::showOnlyHandleColumn);
}

void GridView::setSelectionModel(QItemSelectionModel *selectionModel)
{
    QTableView::setSelectionModel(selectionModel);
    if (selectionModel && handles_->model() == selectionModel->model())
        handles_->setSelectionModel(selectionModel);
}

void GridView::showOnlyHandleColumn()
{
    const int columns = model() ? model()->columnCount() : 0;
    for (int c = 1; c < columns; ++c)
        handles_->setColumnHidden(c, true);
    handles_->setColumnWidth(0, columnWidth(0));
    placeHandles();
}

void GridView::setRowHeight(int height)
{
    for (QTableView *view : {static_cast<QTableView *>(this), handles_}) {
        view->verticalHeader()->setMinimumSectionSize(height);
        view->verticalHeader()->setDefaultSectionSize(height);
    }
}

void GridView::setHeaderHeight(int height)
{
    horizontalHeader()->setFixedHeight(height);
    handles_->horizontalHeader()->setFixedHeight(height);
    placeHandles();
}

QItemSelectionModel::SelectionFlags GridView::selectionCommand(const QModelIndex &index, const QEvent *event) const
{
    return rowCommand(QTableView::selectionCommand(index, event), index, event);
}

QModelIndex GridView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    // Rows are what the grid selects: Home and End go to the first and last row.
    if (cursorAction == MoveHome || cursorAction == MoveEnd)
        modifiers |= Qt::ControlModifier;
    const QModelIndex current = QTableView::moveCursor(cursorAction, modifiers);
    // A cell moved to from the right must not stay hidden under the handles.
    if (cursorAction == MoveLeft && current.column() > 0) {
        const int left = visualRect(current).left();
        if (left < columnWidth(0))
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() + left - columnWidth(0));
    }
    return current;
}

void GridView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    // The handle column never scrolls: bringing its cell into view is a
    // vertical move only.
    if (index.column() == 0) {
        const int sideways = horizontalScrollBar()->value();
        QTableView::scrollTo(index, hint);
        horizontalScrollBar()->setValue(sideways);
        return;
    }
    QTableView::scrollTo(index, hint);
}

void GridView::updateGeometries()
{
    QTableView::updateGeometries();
    placeHandles();
}

void GridView::placeHandles()
{
    const QRect cells = viewport()->geometry();
    const int top = horizontalHeader()->isVisible() ? horizontalHeader()->y() : cells.y();
    handles_->setGeometry(cells.x(), top, columnWidth(0), cells.bottom() + 1 - top);
}

} // namespace druvin::gui
