#pragma once
// What the link tells whoever shows it: how the search for the tester goes,
// why it had to start, and which driver call failed. The texts these are
// shown with are chosen above the link (link_texts/link_texts.h).
#include <cstdint>
#include <string>
#include <variant>

namespace druvin::link {

// Panel 0 of the status bar while the port is searched for and set up.
enum class PortStatus { Found, Opened, Configured, Searching, SearchBlink };
// Why the search had to start (a warning box).
enum class PortWarning { NotFound, CannotOpen, CannotConfigure };

// A failing driver call: the name of the call and its D2XX status.
struct DriverFailure {
    std::string label;
    std::uint32_t status = 0;
};

// What the window shows in a box: a warning, or a failing driver call.
using Report = std::variant<PortWarning, DriverFailure>;

} // namespace druvin::link
