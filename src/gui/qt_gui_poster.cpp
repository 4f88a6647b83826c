#include "gui/qt_gui_poster.h"

#include <QMetaObject>
#include <QObject>

namespace druvin::gui {

QtGuiPoster::QtGuiPoster() : context_(std::make_unique<QObject>())
{
}

QtGuiPoster::~QtGuiPoster() = default;

void QtGuiPoster::post(std::function<void()> task)
{
    // Queued calls to one object are delivered in the order posted.
    QMetaObject::invokeMethod(context_.get(), std::move(task), Qt::QueuedConnection);
}

} // namespace druvin::gui
