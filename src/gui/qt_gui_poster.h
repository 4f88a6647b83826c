#pragma once
// Posts onto the Qt event loop of the thread that constructs it (the GUI
// thread). Tasks still queued when it is destroyed are dropped.
#include <memory>

#include "link/gui_poster.h"

class QObject;

namespace druvin::gui {

class QtGuiPoster : public link::GuiPoster {
public:
    QtGuiPoster();
    ~QtGuiPoster() override;
    QtGuiPoster(const QtGuiPoster &) = delete;
    QtGuiPoster &operator=(const QtGuiPoster &) = delete;

    void post(std::function<void()> task) override;

private:
    std::unique_ptr<QObject> context_;
};

} // namespace druvin::gui
