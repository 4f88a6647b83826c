#pragma once
#include <QObject>
#include <QPoint>

#include "core/table.h"

class QFrame;
class QTableView;
class QWidget;

namespace druvin::gui {

class GridView;

// Pressing a row's handle cell and dragging moves the row to where it is dropped.
class RowMover : public QObject {
public:
    RowMover(GridView *grid, druvin::Table &table);
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int targetRow(int y) const;
    void showIndicator(int target);

    GridView *grid_;
    QTableView *view_; // the handle column, scrolled with the grid
    QWidget *viewport_;
    druvin::Table &table_;
    QFrame *indicator_;
    int fromRow_ = 0; // table row whose handle was pressed; 0 when none
    QPoint pressPos_;
    bool dragging_ = false;
};

} // namespace druvin::gui
