#include "gui/row_mover.h"

#include <QApplication>
#include <QFrame>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>

#include "gui/grid_view.h"

namespace druvin::gui {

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

} // namespace druvin::gui
