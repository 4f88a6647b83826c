#include "gui/shape.h"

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

#include "core/cp1251.h"
#include "gui/grid_view.h"

namespace druvin::gui {

Shape::Shape(QWidget *parent) : QWidget(parent)
{
}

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

} // namespace druvin::gui
