#pragma once
#include <QObject>

namespace druvin::gui {

class UpDown;

// Up and Down over the threshold's edit step the threshold, as its arrows do.
class StepKeys : public QObject {
public:
    StepKeys(QObject *parent, UpDown *upDown) : QObject(parent), upDown_(upDown) {}
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    UpDown *upDown_;
};

} // namespace druvin::gui
