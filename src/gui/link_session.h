#pragma once
// What the window needs of the device link: discovery at start-up, the
// search timer's tick, the download command and an orderly stop.
#include "history/run.h"

namespace druvin::gui {

class LinkSession {
public:
    virtual ~LinkSession() = default;
    virtual void discover() = 0;
    virtual void searchTick() = 0;
    virtual void requestDownload() = 0;
    // A tick of the timer that advances a request waiting for a quiet line.
    virtual void requestTick() = 0;
    // Stops the receiver, lets pending hand-overs run, closes the device.
    // Bounded in time; safe to call more than once.
    virtual void shutdown() = 0;
    // The open tester's bridge, as a kept run names it.
    virtual druvin::history::Tester tester() = 0;
};

} // namespace druvin::gui
