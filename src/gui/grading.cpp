// Pass/fail grading: the panel, the threshold control and the grading command.
#include <QFrame>
#include <QLineEdit>
#include <QResizeEvent>
#include <QToolButton>

#include <algorithm>

#include "cp1251.h"
#include "f_vek.h"
#include "grading.h"
#include "table_view.h"
#include "updown.h"

namespace druvin::gui {

// ---- UpDown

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

// ---- Cp1251Validator

QValidator::State Cp1251Validator::validate(QString &input, int &) const
{
    for (char32_t cp : input.toUcs4()) {
        if (cp < 0x20 || cp == 0x7F || cp1251::fromShownCodePoint(cp) < 0)
            return Invalid;
    }
    return Acceptable;
}

// ---- the window's grading

void tF_VEK::kn_ToRangClick()
{
    Panel_Rang->setHidden(!Panel_Rang->isHidden());
}

void tF_VEK::UpDown_PwrChanging(int position)
{
    E_Pwr->setText(QString::number(static_cast<qint16>(position)));
}

void tF_VEK::kn_Accept_RangClick()
{
    std::string pass;
    std::string fail;
    std::string threshold;
    // The validator keeps both texts representable; a failure here would be a bug.
    // A byte 0x98 from the settings file shows as U+FFFD and is written back as 0x98.
    cp1251::fromShownUtf8(E_Norma->text().toStdString(), pass);
    cp1251::fromShownUtf8(E_Brak->text().toStdString(), fail);
    cp1251::fromUtf8(E_Pwr->text().toStdString(), threshold);
    // The grid hears of the graded cells once, not two at a time per row.
    model_->beginCellBatch();
    const GradeOutcome outcome = gradeTable(table_, threshold, pass, fail, decimalSeparator_);
    model_->endCellBatch();
    if (!outcome.ok) {
        showCoreError(outcome.error);
        return;
    }
    Panel_Rang->hide();
}

} // namespace druvin::gui
