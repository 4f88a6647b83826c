#pragma once
// Finding, opening and configuring the tester, and sending it the download
// request: the steps that the window's link (link.h) and the blocking one
// (blocking_link.h) both take, over the access layer. Says what happened;
// showing it is the caller's part.
#include <chrono>
#include <cstdint>
#include <string>

#include "link/d2xx_unit.h"
#include "link/quiet_line.h"

namespace druvin::link {

// DeviceFound: what the last discovery made of the device list.
enum class Discovery {
    NotListed, // the list could not be read ("")
    NoTester,  // the last device listed is no tester ("not")
    Tester,    // it is a tester ("yes")
};

// What the link knows, for callers and tests.
// The tester's bridge as a kept run names it.
struct TesterIdentity {
    std::string description;
    std::string serial;     // empty when the bridge has none or it could not be read
    std::string deviceFile; // e.g. /dev/ttyUSB1
};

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
    // the last one (the one discovery judged).
    std::int32_t DeviceCount = 0;
    std::string description;
    // The device file of the open device (e.g. /dev/ttyUSB1); empty while
    // none is open.
    std::string deviceFile;
    // The silence a request waits for on a line quiet from the start, from
    // the latency timer in force (a line found talking waits longer).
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

class Connector {
public:
    explicit Connector(D2XXUnit &unit) : unit_(unit) {}

    // Reads the device list and judges its last description. NotListed when
    // the count could not be read (its box has been shown).
    Discovery find();
    // The description find() judged.
    const std::string &judged() const { return judged_; }
    // Opens the device with that description; false when none could be.
    bool open(const std::string &wanted);
    // Closes a handle whose first queue query failed (PortOpen does not
    // cover it); true when there was one. open() does so first.
    bool releaseHeld();
    // Line settings, latency timer and an empty transmit queue; false when
    // the line settings failed (their box has been shown).
    bool configure();
    // Closes the open device, if any; true when one was closed.
    bool close();
    // The description judged: that of the last device whose description
    // could be read; `index` gets that device's index (-1: none).
    std::string scanDescriptions(std::int32_t *index = nullptr);
    // Writes the download request from the start of OutBuffer.
    RequestSent sendRequest();

    bool portOpen() const { return PortOpen; }
    Discovery deviceFound() const { return DeviceFound; }
    // The silence a request waits for on a line quiet from the start, read
    // back once the device is configured.
    std::chrono::milliseconds quietWindow() const { return quietWindow_; }
    // What find() and open() left, the receiver's part aside.
    LinkState state() const;
    // The open device's bridge, asked of the driver now; what cannot be
    // read is left empty.
    TesterIdentity identify();

private:
    D2XXUnit &unit_;
    bool PortOpen = false;
    Discovery DeviceFound = Discovery::NotListed;
    bool handleHeld_ = false;
    std::string judged_;
    std::string opened_; // the description open() opened
    std::chrono::milliseconds quietWindow_ = link::quietWindow(LatencyTimerMs);
};

} // namespace druvin::link
