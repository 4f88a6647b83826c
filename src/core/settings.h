#pragma once
// The three-line settings file: threshold, fail text, pass text.
#include <string>
#include <string_view>

namespace druvin {

constexpr int ThresholdMin = -60;
constexpr int ThresholdMax = 5;

struct Settings {
    int threshold = 5;
    std::string failText; // Windows-1251, default DefaultFailText (messages.h)
    std::string passText; // Windows-1251, default DefaultPassText (messages.h)
    Settings();
};

// Parses the file's text. On a first line that is not a whole number returns
// false with the conversion error (Windows-1251) and leaves `settings` as it
// was. The threshold is read as a signed 16-bit value and kept within -60..5.
bool parseSettings(std::string_view data, Settings &settings, std::string &error);

std::string serializeSettings(const Settings &settings);

} // namespace druvin
