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
//   - the window's List_Devs, at its creation: discover();
//   - Timer_Port: a 100 ms QTimer that LinkUi::setSearchTimerEnabled starts
//     and stops; each timeout (Timer_PortTimer) calls searchTick();
//   - kn_Start's click (kn_StartClick) calls requestDownload(); while it
//     waits for a quiet line, a short periodic QTimer that
//     LinkUi::setQuietTimerEnabled starts and stops calls requestTick();
//   - FormClose, after the settings are saved: shutdown(). It stops the
//     receiver, lets pending events run once, waits at most a second for the
//     receiver to end and closes the device. It never waits for a box or a
//     decode: hand-overs still queued then are dropped.
// A caller without a window uses BlockingLink (blocking_link.h) instead;
// both take their steps through Connector (connector.h).
// The receiver never calls LinkUi itself: its effects (progress, decodes,
// error boxes, kn_Start and Timer_Port changes) are posted to the GUI thread
// in the order it produces them, and it waits for each box and decode.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "link/connector.h"
#include "link/driver.h"
#include "link/gui_poster.h"
#include "link/link_ui.h"

namespace druvin::link {

class D2XXUnit;
class Receiver;
class ReceiverThread;

// How long the window's click waits for a quiet line at most: a slow
// tester may still be sending a whole block (seconds); the window stays
// responsive meanwhile (requestTick).
constexpr std::chrono::milliseconds WindowQuietWait{10000};

class Link {
public:
    Link(std::shared_ptr<Driver> driver, LinkUi &ui, GuiPoster &poster);
    ~Link();
    Link(const Link &) = delete;
    Link &operator=(const Link &) = delete;

    // Finds the tester among the attached devices, opens and configures it
    // and starts the receiver; else warns and arms the search timer.
    void discover();
    // Opens the device with that description; false when none could be.
    bool open(const std::string &wanted);
    // One tick of the search timer: blinks the status, closes a lost device
    // and, once a tester is attached, discovers it.
    void searchTick();
    // Closes the open device, if any.
    void close();
    // Drops what the line still carries and waits, at most `quietWait`, for
    // it to have been silent for `quiet` (none: as long as the line's rule
    // asks, quiet_line.h), then sends the request (also when it did
    // not, but not once the link is lost or shut down meanwhile). Without a
    // receiver it sends at once. While it waits, requestTick() advances the
    // wait; a second click, and search ticks, are ignored.
    void requestDownload(std::chrono::milliseconds quietWait = WindowQuietWait,
                         std::optional<std::chrono::milliseconds> quiet = std::nullopt);
    // One tick of the quiet-line timer: sends the request once the line is
    // silent or the wait ran out.
    void requestTick();
    // A request waits for a quiet line.
    bool requestWaiting() const { return waiting_.has_value(); }
    // What became of the latest request once it was sent or given up.
    const RequestSent &lastRequest() const { return lastRequest_; }
    void shutdown(std::chrono::milliseconds wait = std::chrono::milliseconds(1000));

    LinkState state() const;
    // The open tester's bridge, for the run a download is kept as.
    TesterIdentity tester() { return connector_.identify(); }
    // True while a receiver thread exists (receiverThread_ not null).
    bool receiverRunning() const { return receiverThread_ != nullptr; }

private:
    // A request waiting for a quiet line.
    struct Waiting {
        std::chrono::steady_clock::time_point deadline;
        std::optional<std::chrono::milliseconds> quiet;
    };
    void send(bool lineQuiet);
    void showDeviceFile(bool open);
    // Tells the user why, then arms the search timer from its first tick.
    void searchAfter(PortWarning warning);
    void startReceiver();
    // Stops the receiver (if any) and forgets it; `pump` runs pending GUI
    // work meanwhile so that a receiver waiting for it can finish.
    void endReceiver(std::chrono::milliseconds wait, bool pump);
    void receiverEnded(unsigned serial);

    // Shared with the receiver thread.
    std::shared_ptr<Receiver> receiver_;
    std::unique_ptr<ReceiverThread> receiverThread_;
    D2XXUnit &unit_;
    LinkUi &ui_;
    Connector connector_;
    std::int32_t SearchTick = 0;
    // A box open during a tick runs a nested event loop; ticks wait for it.
    bool inTick_ = false;
    bool shutDown_ = false;
    std::optional<Waiting> waiting_;
    RequestSent lastRequest_;
    unsigned receiverSerial_ = 0;
    std::string deviceFile_;
};

} // namespace druvin::link
