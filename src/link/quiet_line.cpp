/*
 * Tracks when bytes last came and the longest pause within a burst, from which the required
 * silence follows.
 */
#include "link/quiet_line.h"

#include <algorithm>

namespace druvin::link {

void QuietLine::opened(Clock::time_point at, Clock::duration quiet)
{
    quiet_ = quiet;
    lastHeard_ = at;
    talking_ = false;
    longestGap_ = Clock::duration::zero();
}

void QuietLine::heldUp(Clock::time_point at)
{
    // Moves the start of silence without recording a pause, and never backwards.
    lastHeard_ = std::max(lastHeard_, at);
}

void QuietLine::heard(Clock::time_point at)
{
    const Clock::duration gap = at - lastHeard_;
    if (talking_ && gap < window()) {
        // A 90 ms pause while talking raises the window from 200 to 270 ms, given a smaller
        // quiet_.
        longestGap_ = std::max(longestGap_, gap);
    } else {
        // Silent long enough before: whatever it said then has ended.
        talking_ = true;
        longestGap_ = Clock::duration::zero();
    }
    lastHeard_ = std::max(lastHeard_, at);
}

QuietLine::Clock::duration QuietLine::window() const
{
    return talking_ ? talkingQuietWindow(quiet_, longestGap_) : quiet_;
}

} // namespace druvin::link
