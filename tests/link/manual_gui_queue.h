#pragma once
// A queue the tests run by hand, standing in for the GUI event loop.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "link/gui_poster.h"

namespace druvin::link::testing {

class ManualGuiQueue : public GuiPoster {
public:
    void post(std::function<void()> task) override;
    // Runs the tasks queued so far, in order, on the calling thread; tasks
    // they post wait for the next call. Returns how many ran.
    int runPending();
    // Waits until a task is queued or the time is up.
    bool waitForTask(std::chrono::milliseconds timeout);
    std::size_t size() const;

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
};

} // namespace druvin::link::testing
