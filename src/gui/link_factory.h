#pragma once
// Builds the window's device link over a driver chosen once at start.
#include <memory>
#include <string>

#include "gui/f_vek.h"
#include "link/backend.h"

namespace druvin::link {
class Driver;
}

namespace druvin::gui {

using LinkFactory = decltype(WindowOptions::makeLink);

// A link over `driver` whose receiver hands its work to the GUI thread's
// event loop.
LinkFactory linkOver(std::shared_ptr<druvin::link::Driver> driver);

// The FTDI serial devices, or the simulated tester. Empty, with `error`
// saying why, when the simulated tester's block file cannot be used.
LinkFactory linkFactory(const druvin::link::BackendChoice &choice, std::string &error);

} // namespace druvin::gui
