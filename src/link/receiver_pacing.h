#pragma once
// How often the receiver looks for bytes. Waking a thousand times a second is
// most of what a connected, idle window costs. So once nothing has arrived
// for QuietPasses passes, the receiver pauses up to IdlePause between passes;
// wake() ends a pause at once, and any arriving byte brings back 1 ms passes.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace druvin::link {

class ReceiverPacing {
public:
    static constexpr int QuietPasses = 100;
    static constexpr std::chrono::milliseconds IdlePause{10};
    // A pass that began this long after the one before was held up: well
    // above the longest pause between passes.
    static constexpr std::chrono::milliseconds HeldUp{5 * IdlePause.count()};

    // Bytes arrived: back to short passes.
    void busy() { quietPasses_ = 0; }
    // Between passes, on the receiver thread; an idle pause ends early once
    // `wanted` (checked under the wake lock) is true.
    void pause(const std::function<bool()> &wanted);
    // From any thread, after changing what `wanted` looks at.
    void wake();

private:
    int quietPasses_ = 0;
    std::mutex m_;
    std::condition_variable cv_;
};

} // namespace druvin::link
