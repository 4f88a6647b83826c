// The measurement table on screen and its two commands.
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QStyle>

#include <algorithm>
#include <string>
#include <utility>

#include "core/cp1251.h"
#include "gui/f_vek.h"
#include "gui/grid_view.h"
#include "gui/handle_delegate.h"
#include "gui/row_mover.h"
#include "gui/shape.h"
#include "gui/table_model.h"
#include "gui/text_delegate.h"

namespace druvin::gui {

void tF_VEK::setupTable()
{
    model_ = new TableModel(table_, this);
    // Red follows the fail text as the panel holds it, also over a loaded file.
    const auto failTextChanged = [this](const QString &text) {
        std::string failText;
        if (!cp1251::fromShownUtf8(text.toStdString(), failText))
            failText.clear();
        model_->setFailText(std::move(failText));
    };
    connect(E_Brak, &QLineEdit::textChanged, this, failTextChanged);
    failTextChanged(E_Brak->text());
    // Grading counts stand until the table changes.
    const auto tableChanged = [this] {
        if (gradeCountsShown_)
            showDeviceFile();
    };
    connect(model_, &QAbstractItemModel::modelReset, this, tableChanged);
    connect(model_, &QAbstractItemModel::rowsInserted, this, tableChanged);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, tableChanged);
    connect(model_, &QAbstractItemModel::dataChanged, this,
            [tableChanged](const QModelIndex &, const QModelIndex &, const QList<int> &roles) {
                // Only the red of the verdicts: the cells are as they were.
                if (roles != QList<int>{Qt::ForegroundRole})
                    tableChanged();
            });
    SG_1->setModel(model_);
    SG_1->setItemDelegate(new TextDelegate(SG_1));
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
    // The widths users know, widened where this font needs more for a header text.
    static constexpr int widths[] = {17, 56, 54, 96, 81, 85};
    const QFontMetrics metrics(columns->font());
    const int margins = 2 * columns->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, columns) + 2;
    const auto &headers = headerTexts();
    for (int c = 0; c < druvin::Table::ShownColumns; ++c) {
        const QString text = QString::fromStdString(cp1251::toUtf8(headers[static_cast<std::size_t>(c)]));
        columns->resizeSection(c, std::max(widths[c], metrics.horizontalAdvance(text) + margins));
    }

    new RowMover(SG_1, table_);

    connect(SG_1->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &current) {
        if (syncingCurrent_ || !current.isValid() || model_->changingRows())
            return;
        syncingCurrent_ = true;
        table_.setCurrentRow(current.row() + 1);
        syncingCurrent_ = false;
    });
    connect(model_, &TableModel::currentRowMoved, this, [this](int row) { syncCurrentRow(row); });
    connect(model_, &TableModel::structureChanged, this, [this] { syncCurrentRow(table_.currentRow()); });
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
