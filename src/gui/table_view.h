#pragma once
// The measurement table on screen: a model over druvin::Table, the painting
// of the handle column, row moves by dragging the handle, and the
// unsaved-data marker shape.
#include <QAbstractTableModel>
#include <QColor>
#include <QStyledItemDelegate>
#include <QWidget>

#include "table.h"

class QFrame;
class QTableView;

namespace druvin::gui {

class GridView;

// Model rows are the table's data rows (model row r is table row r + 1);
// the header row becomes the horizontal header.
class TableModel : public QAbstractTableModel, public druvin::TableObserver {
    Q_OBJECT

public:
    explicit TableModel(druvin::Table &table, QObject *parent = nullptr);
    ~TableModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void beginReset() override;
    void endReset() override;
    void beginInsertRows(int first, int last) override;
    void endInsertRows() override;
    void beginRemoveRows(int first, int last) override;
    void endRemoveRows() override;
    void beginMoveRow(int from, int to) override;
    void endMoveRow() override;
    void cellsChanged(int firstRow, int lastRow, int firstCol, int lastCol) override;
    void currentRowChanged(int row) override;
    void markerChanged(bool unsaved) override;

    // True between the begin and end of a change of rows: the view's own
    // moves of its current index are then no choice of the user's.
    bool changingRows() const { return changing_ > 0; }

    // Between these, changed cells are gathered and told to the view once at
    // the end, not cell by cell (grading changes two cells of every row).
    void beginCellBatch();
    void endCellBatch();

signals:
    // Table row numbers (1..).
    void currentRowMoved(int row);
    void structureChanged();
    void unsavedChanged(bool unsaved);

private:
    druvin::Table &table_;
    bool moving_ = false;
    int changing_ = 0;
    bool batching_ = false;
    int batchFirstRow_ = 0; // table rows; first > last while nothing changed
    int batchLastRow_ = -1;
    int batchFirstCol_ = 0;
    int batchLastCol_ = -1;
};

// Column 0 is the row handle: painted like a header section, never as selected.
class HandleDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};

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

// A filled rectangle with a black outline; its fill colour is the state it shows.
class Shape : public QWidget {
public:
    explicit Shape(QWidget *parent = nullptr);
    QColor brushColor() const { return brush_; }
    void setBrushColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor brush_ = Qt::white;
};

} // namespace druvin::gui
