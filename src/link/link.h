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
//   - kn_Start's click (kn_StartClick) calls requestDownload();
//   - FormClose, after the settings are saved: shutdown(). It stops the
//     receiver, lets pending events run once, waits at most a second for the
//     receiver to end and closes the device. It never waits for a box or a
//     decode: hand-overs still queued then are dropped.
// A caller without a window uses BlockingLink (blocking_link.h) instead.
// The receiver never calls LinkUi itself: its effects (progress, decodes,
// error boxes, kn_Start and Timer_Port changes) are posted to the GUI thread
// in the order it produces them, and it waits for each box and decode.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "link/driver.h"
#include "link/gui_poster.h"
#include "link/link_ui.h"

namespace druvin::link {

class D2XXUnit;
class Receiver;
class ReceiverThread;

// DeviceFound: what the last discover() made of the device list.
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
    // the last one (the one discover() judged).
    std::int32_t DeviceCount = 0;
    std::string description;
    // The device file of the open device (e.g. /dev/ttyUSB1); empty while
    // none is open.
    std::string deviceFile;
    // The silence a request waits for, from the latency timer in force.
    std::chrono::milliseconds quietWindow{0};
};

// What became of a download request.
struct RequestSent {
    std::uint32_t written = 0; // bytes the driver took
    std::uint32_t length = 0;  // bytes of the request
    // The line had fallen silent before the request went out; when not, the
    // tester was still sending and the wait for silence ran out.
    bool lineQuiet = true;
    // Bytes dropped before it: what the tester was still sending.
    std::uint64_t dropped = 0;
    bool complete() const { return written == length; }
};

// The bridge's latency timer: it may hold received bytes back this long.
constexpr std::uint8_t LatencyTimerMs = 16;
// What USB and the kernel may add to the latency timer before received
// bytes reach the receive queue.
constexpr std::chrono::milliseconds UsbSlack{4};
// Silence on the line before a request, so that what the tester was still
// sending is not taken for the start of the reply. A talking tester's bytes
// come at least once a latency period: two periods and the slack without a
// byte prove the line silent. Waited for only when bytes came within that
// time before the click, or since the device was opened.
constexpr std::chrono::milliseconds quietWindow(std::uint8_t latencyMs)
{
    return 2 * std::chrono::milliseconds(latencyMs) + UsbSlack;
}
// How long the window's click waits for that silence at most: a slow
// tester may still be sending a whole block (seconds); the window stays
// responsive meanwhile (LinkUi::waitingForQuietLine).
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
    // it to have been silent for `quiet` (none: the quiet window of the
    // latency timer in force), then sends the request (also when it did
    // not, but not once the link is lost or shut down meanwhile). A second
    // click during the wait, and search ticks, are ignored.
    RequestSent requestDownload(std::chrono::milliseconds quietWait = WindowQuietWait,
                                std::optional<std::chrono::milliseconds> quiet = std::nullopt);
    void shutdown(std::chrono::milliseconds wait = std::chrono::milliseconds(1000));

    LinkState state() const;
    // True while a receiver thread exists (receiverThread_ not null).
    bool receiverRunning() const { return receiverThread_ != nullptr; }

private:
    RequestSent sendRequest();
    bool waitForQuietLine(std::chrono::milliseconds quietWait, std::chrono::milliseconds quiet);
    // The description judged: that of the last device whose description
    // could be read; `index` gets that device's index (-1: none).
    std::string scanDescriptions(std::int32_t *index = nullptr);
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
    bool PortOpen = false;
    Discovery DeviceFound = Discovery::NotListed;
    std::int32_t SearchTick = 0;
    bool handleHeld_ = false;
    bool inTick_ = false;
    bool starting_ = false;
    bool shutDown_ = false;
    unsigned receiverSerial_ = 0;
    std::string deviceFile_;
    // Read back once the device is configured.
    std::chrono::milliseconds quietWindow_ = quietWindow(LatencyTimerMs);
};

} // namespace druvin::link
