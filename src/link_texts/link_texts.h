#pragma once
// The texts the link's events are shown with, in the window and in
// druvin-cli alike (UTF-8).
#include <cstdint>
#include <string>

#include "link/events.h"

namespace druvin {

std::string statusText(link::PortStatus status);
std::string warningText(link::PortWarning warning);
// The label directly followed by the status text, or the lost-link text
// alone for status 4; empty for status 0.
std::string driverErrorText(const std::string &label, std::uint32_t status);
std::string driverErrorText(const link::DriverFailure &failure);
// The text of the box the window shows for it.
std::string reportText(const link::Report &report);

} // namespace druvin
