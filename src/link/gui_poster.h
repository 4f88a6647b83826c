#pragma once
// How the receiver thread gets work done on the GUI thread.
#include <functional>

namespace druvin::link {

class GuiPoster {
public:
    virtual ~GuiPoster() = default;
    // Runs `task` later on the GUI thread; tasks run in the order posted.
    // Callable from any thread.
    virtual void post(std::function<void()> task) = 0;
};

} // namespace druvin::link
