#include "link/receiver_pacing.h"

#include <thread>

namespace druvin::link {

void ReceiverPacing::pause(const std::function<bool()> &wanted)
{
    if (quietPasses_ < QuietPasses) {
        ++quietPasses_;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
    }
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait_for(lock, IdlePause, wanted);
}

void ReceiverPacing::wake()
{
    {
        std::lock_guard<std::mutex> lock(m_);
    }
    cv_.notify_all();
}

} // namespace druvin::link
