#pragma once
// The measurement grid: whole rows are selected, the current row is always
// one of the highlighted rows, Tab leaves the grid, and column 0 (the row
// handle) stays in place when the grid scrolls sideways.
#include <QTableView>

namespace druvin::gui {

class GridView : public QTableView {
    Q_OBJECT

public:
    explicit GridView(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;
    void setSelectionModel(QItemSelectionModel *selectionModel) override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

    // Column 0 as the user sees and presses it: a view of its own over the
    // grid's left edge, sharing the model and the selection.
    QTableView *handleColumn() const { return handles_; }

    // Row height and header height of both views.
    void setRowHeight(int height);
    void setHeaderHeight(int height);

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void updateGeometries() override;

private:
    void placeHandles();
    void showOnlyHandleColumn();

    QTableView *handles_;
};

} // namespace druvin::gui
