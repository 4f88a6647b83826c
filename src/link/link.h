#pragma once
// The device link: finds the tester, opens and configures it, keeps searching
// while it is missing, sends the download request and runs the receiver
// thread that assembles memory blocks.
//
// How a window wires it (all on the GUI thread):
//   - at start, choose the backend once: makeDriver(choice, error) (backend.h),
//     from `--simulate[=BLOCK]`, or the FTDI serial devices without it;
//   - construct a QtGuiPoster, then Link(driver, ui, poster) where `ui` is the
//     window's LinkUi; destroy the Link before the poster and the LinkUi;
//   - FormCreate: List_Devs();
//   - Timer_Port: a 100 ms QTimer that LinkUi::setSearchTimerEnabled starts
//     and stops; each timeout calls Timer_PortTimer();
//   - kn_Start's click calls kn_StartClick();
//   - FormClose, after the settings are saved: shutdown(). It stops the
//     receiver, lets pending events run once, waits at most a second for the
//     receiver to end and closes the device. It never waits for a box or a
//     decode: hand-overs still queued then are dropped.
// The receiver never calls LinkUi itself: its effects (progress, decodes,
// error boxes, kn_Start and Timer_Port changes) are posted to the GUI thread
// in the order it produces them, and it waits for each box and decode.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "d2xx_unit.h"
#include "driver.h"
#include "gui_poster.h"
#include "link_ui.h"
#include "protocol.h"

namespace druvin::link {

class TMyThread;

class Link {
public:
    struct Core;

    Link(std::shared_ptr<Driver> driver, LinkUi &ui, GuiPoster &poster);
    ~Link();
    Link(const Link &) = delete;
    Link &operator=(const Link &) = delete;

    void List_Devs();
    bool OpenPort(const std::string &wanted);
    void Timer_PortTimer();
    void ClosePort();
    void kn_StartClick();
    void SendDownloadRequest();
    void shutdown(std::chrono::milliseconds wait = std::chrono::milliseconds(1000));

    // True while a receiver thread exists (ReceiverThread not null).
    bool receiverRunning() const { return ReceiverThread != nullptr; }

    bool PortOpen = false;
    std::string DeviceFound;
    std::int32_t SearchTick = 0;
    std::array<std::uint8_t, 4> DownloadRequest{};

private:
    std::shared_ptr<Core> core_;

public:
    // Shared with the receiver thread.
    D2XXUnit &unit;
    std::atomic<bool> &StopReceiver;
    std::atomic<std::int32_t> &BlockPosition;
    std::unique_ptr<TMyThread> ReceiverThread;

private:
    std::string scanDescriptions();
    // Tells the user why, then arms the search timer from its first tick.
    void searchAfter(const char *warning);
    void startReceiver();
    // Stops the receiver (if any) and forgets it; `pump` runs pending GUI
    // work meanwhile so that a receiver waiting for it can finish.
    void endReceiver(std::chrono::milliseconds wait, bool pump);
    void receiverEnded(unsigned serial);

    LinkUi &ui_;
    bool handleHeld_ = false;
    bool inTick_ = false;
    bool shutDown_ = false;
    unsigned receiverSerial_ = 0;
};

// The receiver thread: runs ReceiverLoop until it sees StopReceiver.
class TMyThread {
public:
    TMyThread(std::shared_ptr<Link::Core> core, unsigned serial);
    ~TMyThread();
    TMyThread(const TMyThread &) = delete;
    TMyThread &operator=(const TMyThread &) = delete;

    unsigned serial() const { return serial_; }
    bool waitFinished(std::chrono::milliseconds timeout);
    // Joins the thread if it finishes within `wait`; else lets it go on alone
    // (it owns what it uses).
    void release(std::chrono::milliseconds wait);

private:
    struct Done;
    std::shared_ptr<Done> done_;
    unsigned serial_;
    std::thread thread_;
};

} // namespace druvin::link
