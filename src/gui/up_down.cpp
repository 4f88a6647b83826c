#include "gui/up_down.h"

#include <QResizeEvent>
#include <QToolButton>

#include <algorithm>

namespace druvin::gui {

UpDown::UpDown(QWidget *parent) : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this))
{
    for (QToolButton *button : {up_, down_}) {
        button->setAutoRepeat(true);
        button->setFocusPolicy(Qt::NoFocus);
    }
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    connect(up_, &QToolButton::clicked, this, [this] { stepBy(1); });
    connect(down_, &QToolButton::clicked, this, [this] { stepBy(-1); });
}

void UpDown::resizeEvent(QResizeEvent *event)
{
    const int w = event->size().width();
    const int h = event->size().height();
    up_->setGeometry(0, 0, w, h / 2);
    down_->setGeometry(0, h / 2, w, h - h / 2);
}

void UpDown::setRange(int minimum, int maximum)
{
    minimum_ = minimum;
    maximum_ = std::max(minimum, maximum);
    setPosition(position_);
}

void UpDown::setPosition(int position)
{
    position = std::clamp(position, minimum_, maximum_);
    if (position == position_)
        return;
    emit changing(position_);
    position_ = position;
    emit changed(position_);
}

void UpDown::stepBy(int steps)
{
    const int span = maximum_ - minimum_ + 1;
    int offset = (position_ - minimum_ + steps) % span;
    if (offset < 0)
        offset += span;
    setPosition(minimum_ + offset);
}

} // namespace druvin::gui
