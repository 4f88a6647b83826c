/*
 * Holds posted tasks until a test runs them: post() wakes a thread in waitForTask(), and
 * runPending() runs one batch with the lock released.
 */
#include "manual_gui_queue.h"

namespace druvin::link::testing {

void ManualGuiQueue::post(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(m_);
        tasks_.push_back(std::move(task));
    }
    cv_.notify_all();
}

int ManualGuiQueue::runPending()
{
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> lock(m_);
        // Emptying the queue by swap lets a task call post() without deadlock while the batch
        // runs.
        batch.swap(tasks_);
    }
    for (auto &task : batch)
        task();
    return static_cast<int>(batch.size());
}

bool ManualGuiQueue::waitForTask(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, timeout, [this] { return !tasks_.empty(); });
}

std::size_t ManualGuiQueue::size() const
{
    std::lock_guard<std::mutex> lock(m_);
    return tasks_.size();
}

} // namespace druvin::link::testing
