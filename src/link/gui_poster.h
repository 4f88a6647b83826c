#pragma once
// How the receiver thread gets work done on the GUI thread.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace druvin::link {

class GuiPoster {
public:
    virtual ~GuiPoster() = default;
    // Runs `task` later on the GUI thread; tasks run in the order posted.
    // Callable from any thread.
    virtual void post(std::function<void()> task) = 0;
};

// A queue the tests run by hand, standing in for the GUI event loop.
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

} // namespace druvin::link
