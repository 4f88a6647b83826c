#pragma once
// Which driver the program talks to, chosen once at start.
#include <memory>
#include <string>

#include "link/driver.h"

namespace druvin::link {

struct BackendChoice {
    bool simulate = false;
    std::string blockFile; // empty: the built-in memory
    // The one FTDI device to consider (see SerialDriver::Options); empty: any.
    std::string port;
    std::string serial;
};

// True when `arg` is `--simulate` or `--simulate=BLOCK`; fills `choice`.
bool parseSimulateArgument(const std::string &arg, BackendChoice &choice);

// The simulated tester (real-time pacing) or the FTDI serial devices. Null
// when the block file cannot be used; `error` then says why.
std::shared_ptr<Driver> makeDriver(const BackendChoice &choice, std::string &error);

} // namespace druvin::link
