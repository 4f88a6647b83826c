#include "gui/shape.h"

#include <QPainter>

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
