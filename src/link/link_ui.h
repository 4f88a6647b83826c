#pragma once
// What the device link needs from whoever shows it: the main window in the
// program, a recorder in tests. Every call is made on the GUI thread; the
// link never calls these from the receiver thread directly.
#include <cstdint>
#include <string>

#include "link/events.h"

namespace druvin::link {

class LinkUi {
public:
    virtual ~LinkUi() = default;

    // Panel 0 of StatusBar1.
    virtual void setStatus(PortStatus status) = 0;
    // Panel 1 of StatusBar1: the device file of the device just opened
    // (e.g. /dev/ttyUSB1); empty once it is closed. Only the window shows it.
    virtual void setDeviceFile(const std::string &) {}
    // kn_Start enabled state.
    virtual void setStartEnabled(bool enabled) = 0;
    // Timer_Port enabled state (100 ms ticks call Link::searchTick).
    virtual void setSearchTimerEnabled(bool enabled) = 0;
    // Modal warning box, caption "Warning", one OK button; returns when closed.
    virtual void showWarning(PortWarning warning) = 0;
    // Modal error box, caption "Error", one OK button; returns when closed.
    virtual void showDriverError(const DriverFailure &failure) = 0;
    // ProgressBar1 position, 0..BlockLength.
    virtual void setProgress(int position) = 0;
    // ClearTableRows at the start of a download.
    virtual void clearTable() = 0;
    // DecodeMemoryBlock: block points at BlockLength bytes, valid during the call only.
    virtual void decodeBlock(const std::uint8_t *block) = 0;
    // One pass over pending window events.
    virtual void processPendingEvents() = 0;
    // The timer of a request waiting for a quiet line: every millisecond or
    // so while enabled, each timeout calls Link::requestTick.
    virtual void setQuietTimerEnabled(bool enabled) = 0;
};

} // namespace druvin::link
