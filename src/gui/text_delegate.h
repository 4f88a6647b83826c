#pragma once
#include <QStyledItemDelegate>

namespace druvin::gui {

// The grid's cells: one line of plain text each. The style lays a cell's text
// out three times over (its size, its elision, its drawing), most of a
// repaint's time; here it is laid out once, to the same pixels (the tests
// compare them with the style's).
class TextDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace druvin::gui
