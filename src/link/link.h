#pragma once
// The device link: finds the tester, opens and configures it, keeps searching
// while it is missing, sends the download request and runs the receiver
// thread that assembles memory blocks.
//
// How a window wires it (all on the GUI thread):
//   - at start, choose the backend once: makeDriver(choice, error) (backend.h),
//     from `--simulate[=BLOCK]`, or the FTDI serial devices without it;
//   - construct a GuiPoster (the window's, QtGuiPoster, posts onto the Qt
//     event loop), then Link(driver, ui, poster) where `ui` is the window's
//     LinkUi; destroy the Link before the poster and the LinkUi;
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
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "link/driver.h"
#include "link/gui_poster.h"
#include "link/link_ui.h"

namespace druvin::link {

class D2XXUnit;
class Receiver;
class TMyThread;

// DeviceFound: what the last List_Devs made of the device list.
enum class Discovery {
    NotListed, // the list could not be read ("")
    NoTester,  // the last device listed is no tester ("not")
    Tester,    // it is a tester ("yes")
};

// What the link knows, for callers and tests.
struct LinkState {
    Discovery DeviceFound = Discovery::NotListed;
    bool PortOpen = false;
    std::int32_t SearchTick = 0;
    // Bytes of the current block received so far.
    std::int32_t BlockPosition = 0;
    bool receiverRunning = false;
    // StopReceiver: the receiver was told to stop, or stopped on a lost link.
    bool StopReceiver = false;
    // The device list as last read: how many devices, and the description of
    // the last one (the one List_Devs judged).
    std::int32_t DeviceCount = 0;
    std::string description;
};

// What became of a download request.
struct RequestSent {
    std::uint32_t written = 0; // bytes the driver took
    std::uint32_t length = 0;  // bytes of the request
    bool complete() const { return written == length; }
};

class Link {
public:
    Link(std::shared_ptr<Driver> driver, LinkUi &ui, GuiPoster &poster);
    ~Link();
    Link(const Link &) = delete;
    Link &operator=(const Link &) = delete;

    void List_Devs();
    bool OpenPort(const std::string &wanted);
    void Timer_PortTimer();
    void ClosePort();
    RequestSent kn_StartClick();
    void shutdown(std::chrono::milliseconds wait = std::chrono::milliseconds(1000));

    LinkState state() const;
    // True while a receiver thread exists (ReceiverThread not null).
    bool receiverRunning() const { return ReceiverThread != nullptr; }

private:
    RequestSent SendDownloadRequest();
    std::string scanDescriptions();
    // Tells the user why, then arms the search timer from its first tick.
    void searchAfter(PortWarning warning);
    void startReceiver();
    // Stops the receiver (if any) and forgets it; `pump` runs pending GUI
    // work meanwhile so that a receiver waiting for it can finish.
    void endReceiver(std::chrono::milliseconds wait, bool pump);
    void receiverEnded(unsigned serial);

    // Shared with the receiver thread.
    std::shared_ptr<Receiver> receiver_;
    std::unique_ptr<TMyThread> ReceiverThread;
    D2XXUnit &unit_;
    LinkUi &ui_;
    bool PortOpen = false;
    Discovery DeviceFound = Discovery::NotListed;
    std::int32_t SearchTick = 0;
    bool handleHeld_ = false;
    bool inTick_ = false;
    bool shutDown_ = false;
    unsigned receiverSerial_ = 0;
};

} // namespace druvin::link
