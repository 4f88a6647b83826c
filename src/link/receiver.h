#pragma once
// Everything the receiver thread touches, and its loop. Shared, so that a
// receiver that outlives its Link (it could not be stopped in time) still
// has it. The GUI thread reaches it only through Link.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/block_assembler.h"
#include "link/d2xx_unit.h"
#include "link/driver.h"
#include "link/gui_hand_off.h"
#include "link/gui_poster.h"
#include "link/link_ui.h"
#include "link/quiet_line.h"
#include "link/receiver_pacing.h"

namespace druvin::link {

class Receiver : public ErrorBox, public std::enable_shared_from_this<Receiver> {
public:
    Receiver(std::shared_ptr<Driver> driver, LinkUi &ui, GuiPoster &poster);

    // A driver failure: shown at once on the GUI thread, else handed over.
    void showDriverError(const DriverFailure &failure) override;

    // Link::requestDownload asks for a fresh block; the receiver starts it between
    // reads. Asked for before the request goes out, so that no byte of the
    // reply can be counted into the old block. Ends a drain.
    void requestFreshBlock(bool receiverRunning);
    void wake() { pacing_.wake(); }

    // Before a request: the receiver drops every byte it reads, whatever
    // the tester was still sending, until requestFreshBlock.
    void startDraining();
    // Whether a queue query since the drain began found the line silent
    // long enough since the last byte read: for `silence` when given, else
    // as the line's rule asks (quiet_line.h). A receiver that is held up
    // never says so, and a line silent long before the click says so at once.
    bool drainedQuiet(std::optional<std::chrono::steady_clock::duration> silence = std::nullopt) const;
    // The silence asked of a line quiet from the start; set before the
    // receiver thread starts.
    void setQuietWindow(std::chrono::steady_clock::duration window);
    // Bytes the current drain dropped so far.
    std::uint64_t droppedBytes() const { return dropped_.load(); }
    // The receiver waits for the GUI thread (a box or a decode).
    bool waitingForGui() const { return waitingForGui_.load(); }

    // The body of ReceiverThread; `ended` runs on the GUI thread as its last act.
    void ReceiverLoop(std::function<void()> ended);

    std::shared_ptr<Driver> driver;
    D2XXUnit unit;
    GuiHandOff gui;
    std::atomic<bool> StopReceiver{false};
    // The assembler's position, for readers on other threads.
    std::atomic<std::int32_t> BlockPosition{0};
    // Shut down by the destructor: the window may be half gone.
    bool quiet = false;

private:
    void post(std::function<void()> effect);
    void applyReset();
    void postProgress();
    void processBytes(const std::uint8_t *bytes, std::uint32_t n);
    bool handOff(std::function<void()> work, bool abandonable);

    LinkUi *ui_;
    std::thread::id guiThread_;
    BlockAssembler assembler_;
    ReceiverPacing pacing_;
    // Raised by requestFreshBlock; applied between reads. Progress posted
    // under an older generation is stale and dropped.
    std::atomic<std::uint32_t> requestedGeneration_{0};
    std::uint32_t appliedGeneration_ = 0;
    int postedProgress_ = 0;
    std::atomic<bool> waitingForGui_{false};
    std::atomic<bool> draining_{false};
    std::atomic<std::uint64_t> dropped_{0};
    // What the receiver saw of the line, when the current drain began, and
    // when a query during a drain last found the queue empty. The reads
    // take all that waits, so the line was silent from the last byte read
    // to that query. Held only for a glance, never across a hand-over.
    mutable std::mutex lineMutex_;
    QuietLine line_;
    std::chrono::steady_clock::duration quietWindow_ = quietWindow(LatencyTimerMs);
    std::chrono::steady_clock::time_point drainStart_;
    std::chrono::steady_clock::time_point lastSilent_;
};

} // namespace druvin::link
