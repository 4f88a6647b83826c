#pragma once
// How the receiver thread hands its effects to the GUI thread: in order,
// without holding a lock across the hand-over, and never after close().
#include <functional>
#include <memory>

#include "link/gui_poster.h"

namespace druvin::link {

class GuiHandOff {
public:
    explicit GuiHandOff(GuiPoster &poster);

    // Runs `effect` on the GUI thread without waiting for it.
    void post(std::function<void()> effect);
    // Runs `work` on the GUI thread and waits until it has finished. After
    // close() the wait ends at once unless the work is already running and
    // may not be abandoned. Returns whether the work ran.
    bool handOff(std::function<void()> work, bool abandonable);
    // Nothing more runs, and a thread waiting in handOff is let go.
    void close();

private:
    struct Sync;
    GuiPoster &poster_;
    // Shared with the queued tasks, which may outlive this object.
    std::shared_ptr<Sync> sync_;
};

} // namespace druvin::link
