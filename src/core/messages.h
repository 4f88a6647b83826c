#pragma once
// The texts the device link's reports are shown with, in the window and in
// druvin-cli alike (UTF-8). The link itself reports only these codes.
#include <cstddef>
#include <cstdint>
#include <string>

namespace druvin {

// Panel 0 of the status bar while the port is searched for and set up.
enum class PortStatus { Found, Opened, Configured, Searching, SearchBlink };
// Why the search had to start (a warning box).
enum class PortWarning { NotFound, CannotOpen, CannotConfigure };

// A failing driver call: the name of the call and its D2XX status.
struct DriverFailure {
    std::string label;
    std::uint32_t status = 0;
};

std::string statusText(PortStatus status);
std::string warningText(PortWarning warning);
// The label directly followed by the status text, or the lost-link text
// alone for status 4; empty for status 0.
std::string driverErrorText(const std::string &label, std::uint32_t status);
inline std::string driverErrorText(const DriverFailure &f)
{
    return driverErrorText(f.label, f.status);
}

// A message quoting a huge cell keeps only its first MessageHead and last
// MessageTail characters (a box would take minutes to lay it out).
constexpr std::size_t MessageHead = 700;
constexpr std::size_t MessageTail = 300;

// The verdict texts of a fresh configuration and of druvin-cli grade.
constexpr const char *DefaultFailText = "Брак";
constexpr const char *DefaultPassText = "Норма";

} // namespace druvin
