/*
 * Queues closures on the GUI thread through the poster. One mutex guards the closed flag and each
 * hand-over's progress, but is released while a closure runs.
 */
#include "link/gui_hand_off.h"

#include <condition_variable>
#include <mutex>

namespace druvin::link {

struct GuiHandOff::Sync {
    std::mutex m;
    std::condition_variable cv;
    bool closed = false;
};

GuiHandOff::GuiHandOff(GuiPoster &poster) : poster_(poster), sync_(std::make_shared<Sync>())
{
}

void GuiHandOff::post(std::function<void()> effect)
{
    std::lock_guard<std::mutex> lock(sync_->m);
    if (sync_->closed)
        return;
    // The closed flag is checked again when the task runs, since close() may come while it is
    // queued. The poster must not run it inline: it would lock the mutex this thread holds.
    poster_.post([sync = sync_, effect = std::move(effect)] {
        {
            std::lock_guard<std::mutex> held(sync->m);
            if (sync->closed)
                return;
        }
        effect();
    });
}

bool GuiHandOff::handOff(std::function<void()> work, bool abandonable)
{
    struct State {
        bool running = false;
        bool done = false;
    };
    auto state = std::make_shared<State>();
    std::unique_lock<std::mutex> lock(sync_->m);
    if (sync_->closed)
        return false;
    poster_.post([sync = sync_, state, work = std::move(work)] {
        {
            std::lock_guard<std::mutex> held(sync->m);
            if (sync->closed)
                return;
            state->running = true;
        }
        work();
        {
            std::lock_guard<std::mutex> held(sync->m);
            state->done = true;
        }
        sync->cv.notify_all();
    });
    // After close(), work not yet started ends the wait with false; work already running is waited
    // for unless abandonable.
    sync_->cv.wait(lock, [&] { return state->done || (sync_->closed && (!state->running || abandonable)); });
    return state->done;
}

void GuiHandOff::close()
{
    {
        std::lock_guard<std::mutex> lock(sync_->m);
        sync_->closed = true;
    }
    sync_->cv.notify_all();
}

} // namespace druvin::link
