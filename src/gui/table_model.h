#pragma once
// The measurement table as a Qt model over druvin::Table.
#include <QAbstractTableModel>

#include <string>

#include "core/table.h"

namespace druvin::gui {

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

    // The fail text (Windows-1251): a verdict cell holding it is drawn in
    // red, whatever its row's deviation says. Empty: none is.
    void setFailText(std::string failText);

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
    std::string failText_;
    bool moving_ = false;
    int changing_ = 0;
    bool batching_ = false;
    int batchFirstRow_ = 0; // table rows; first > last while nothing changed
    int batchLastRow_ = -1;
    int batchFirstCol_ = 0;
    int batchLastCol_ = -1;
};

} // namespace druvin::gui
