#pragma once
// When the line may be taken as silent, so that what the tester was still
// sending is not taken for the start of the reply to a request. Both links
// follow this rule; it is kept over times only, whoever watches the line.
#include <chrono>
#include <cstdint>

namespace druvin::link {

// The bridge's latency timer: it may hold received bytes back this long.
constexpr std::uint8_t LatencyTimerMs = 16;
// What USB and the kernel may add to the latency timer before received
// bytes reach the receive queue.
constexpr std::chrono::milliseconds UsbSlack{4};
// A tester sending at the line's speed hands the bridge bytes at least once
// a latency period: two periods and the slack without a byte prove the line
// silent. Enough for a line that was quiet from the start.
constexpr std::chrono::milliseconds quietWindow(std::uint8_t latencyMs)
{
    return 2 * std::chrono::milliseconds(latencyMs) + UsbSlack;
}

// A slow tester (a fraction of the line's speed, or behind another layer)
// may pause longer than that between packets: a line found talking must stay
// silent at least this long, and this many times its longest pause meanwhile.
constexpr std::chrono::milliseconds TalkingLineQuiet{200};
constexpr int TalkingGapFactor = 3;

// The silence asked of a line found talking whose longest pause between
// bytes was `longestGap`; never less than `quiet`, that of a quiet line.
constexpr std::chrono::steady_clock::duration talkingQuietWindow(std::chrono::steady_clock::duration quiet,
                                                                 std::chrono::steady_clock::duration longestGap)
{
    std::chrono::steady_clock::duration window = TalkingLineQuiet;
    if (TalkingGapFactor * longestGap > window)
        window = TalkingGapFactor * longestGap;
    return quiet > window ? quiet : window;
}

// What one watcher of the line saw of it: when bytes last came, and whether
// and how the line has been talking. Not thread-safe.
class QuietLine {
public:
    using Clock = std::chrono::steady_clock;

    // `quiet`: the silence asked of a line quiet from the start.
    explicit QuietLine(Clock::duration quiet = quietWindow(LatencyTimerMs)) : quiet_(quiet) {}

    // The line was opened, or watching it began, at `at`: what it carried
    // before is unknown, so silence is counted from here.
    void opened(Clock::time_point at, Clock::duration quiet);
    // The watcher was held up until `at` and cannot vouch for the silence
    // before: silence is counted from here. A pause in which the line was
    // not watched is not taken for one of the tester's.
    void heldUp(Clock::time_point at);
    // Bytes were read at `at`.
    void heard(Clock::time_point at);

    // The silence asked of the line now.
    Clock::duration window() const;
    // Whether a look at `silentAt` that found nothing waiting ends enough
    // silence for a request.
    bool quietAt(Clock::time_point silentAt) const { return silentAt - lastHeard_ >= window(); }

    bool talking() const { return talking_; }
    Clock::duration longestGap() const { return longestGap_; }
    Clock::time_point lastHeard() const { return lastHeard_; }

private:
    Clock::duration quiet_;
    Clock::time_point lastHeard_{};
    bool talking_ = false;
    Clock::duration longestGap_{0};
};

} // namespace druvin::link
