#include "gui/step_keys.h"

#include <QEvent>
#include <QKeyEvent>

#include "gui/up_down.h"

namespace druvin::gui {

bool StepKeys::eventFilter(QObject *, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        upDown_->stepBy(key == Qt::Key_Up ? 1 : -1);
        return true;
    }
    return false;
}

} // namespace druvin::gui
