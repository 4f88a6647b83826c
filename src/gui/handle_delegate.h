#pragma once
#include <QStyledItemDelegate>

namespace druvin::gui {

// Column 0 is the row handle: painted like a header section, never as selected.
class HandleDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace druvin::gui
