// How long the line must have been silent before a request goes out: a line
// quiet from the start only the latency timer's window, one found talking
// long enough to outlast the pauses of a slow tester.
#include <gtest/gtest.h>

#include <vector>

#include "link/quiet_line.h"

namespace druvin::link {
namespace {

using Clock = QuietLine::Clock;
using ms = std::chrono::milliseconds;

TEST(QuietLine, TheSilenceAskedFollowsWhatTheLineDid)
{
    struct Event {
        enum { Heard, HeldUp } what;
        int at; // ms after the line was opened
    };
    struct Case {
        const char *name;
        ms quiet; // of a line quiet from the start
        std::vector<Event> events;
        ms window;
    };
    const Case cases[] = {
        {"quiet from the start", quietWindow(16), {}, ms(36)},
        {"quiet from the start, slow latency timer", quietWindow(255), {}, ms(514)},
        // A tester at the line's speed: bytes every latency period.
        {"talking fast", quietWindow(16), {{Event::Heard, 0}, {Event::Heard, 16}, {Event::Heard, 32}}, ms(200)},
        // Packets 50 ms apart: more than a quiet line's window.
        {"packets 50 ms apart", quietWindow(16), {{Event::Heard, 5}, {Event::Heard, 55}, {Event::Heard, 105}},
         ms(200)},
        {"packets 100 ms apart", quietWindow(16),
         {{Event::Heard, 5}, {Event::Heard, 105}, {Event::Heard, 205}, {Event::Heard, 290}}, ms(300)},
        // The first bytes after opening end no pause of the tester's.
        {"first bytes long after opening", quietWindow(16), {{Event::Heard, 150}, {Event::Heard, 160}}, ms(200)},
        // Silent for the whole window: what it said before has ended, and
        // its pauses then are no longer a measure.
        {"a talk that ended", quietWindow(16),
         {{Event::Heard, 0}, {Event::Heard, 100}, {Event::Heard, 400}, {Event::Heard, 410}}, ms(200)},
        {"a pause just short of the window", quietWindow(16),
         {{Event::Heard, 0}, {Event::Heard, 100}, {Event::Heard, 399}}, ms(897)},
        // A watcher held up cannot tell the tester's pause from its own.
        {"held up, then bytes", quietWindow(16),
         {{Event::Heard, 0}, {Event::HeldUp, 150}, {Event::Heard, 160}}, ms(200)},
        {"slow latency timer, talking", quietWindow(255), {{Event::Heard, 0}, {Event::Heard, 100}}, ms(514)},
    };
    const Clock::time_point opened{std::chrono::seconds(1000)};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QuietLine line;
        line.opened(opened, c.quiet);
        for (const Event &e : c.events) {
            if (e.what == Event::Heard)
                line.heard(opened + ms(e.at));
            else
                line.heldUp(opened + ms(e.at));
        }
        EXPECT_EQ(line.window(), Clock::duration(c.window));
        EXPECT_EQ(line.talking(), !c.events.empty());
        const Clock::time_point from = c.events.empty() ? opened : opened + ms(c.events.back().at);
        EXPECT_FALSE(line.quietAt(from + c.window - std::chrono::microseconds(1)));
        EXPECT_TRUE(line.quietAt(from + c.window));
    }
}

// Opening the line again forgets what it did before.
TEST(QuietLine, OpeningAgainStartsAfresh)
{
    const Clock::time_point t{std::chrono::seconds(1000)};
    QuietLine line;
    line.opened(t, quietWindow(16));
    line.heard(t + ms(10));
    line.heard(t + ms(110));
    ASSERT_EQ(line.window(), Clock::duration(ms(300)));
    line.opened(t + ms(120), quietWindow(16));
    EXPECT_FALSE(line.talking());
    EXPECT_EQ(line.window(), Clock::duration(ms(36)));
    EXPECT_FALSE(line.quietAt(t + ms(155)));
    EXPECT_TRUE(line.quietAt(t + ms(156)));
}

} // namespace
} // namespace druvin::link
