#pragma once
// Attributes of the kernel's sysfs tree, as the serial backend reads and
// writes them.
#include <cstdint>
#include <filesystem>
#include <string>

namespace druvin::link {

// An attribute without its final newline; blanks are part of it.
bool readAttribute(const std::filesystem::path &file, std::string &value);
// Without surrounding blanks and line ends.
std::string trimmed(std::string s);

// ftdi_sio's latency_timer of a tty's sysfs entry, in whole milliseconds
// (0 to 255, as the chip holds it). False when it cannot be read or is no
// such number.
bool readLatencyTimer(const std::filesystem::path &classEntry, std::uint8_t &milliseconds);
bool writeLatencyTimer(const std::filesystem::path &classEntry, std::uint8_t milliseconds);

} // namespace druvin::link
