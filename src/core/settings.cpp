#include "core/settings.h"

#include "core/cp1251.h"
#include "core/line_reader.h"
#include "core/messages.h"
#include "core/numtext.h"

#include <algorithm>
#include <cstdint>

namespace druvin {

Settings::Settings()
    : failText(cp1251::fromUtf8OrDie(DefaultFailText)), passText(cp1251::fromUtf8OrDie(DefaultPassText))
{
}

bool parseSettings(std::string_view data, Settings &settings, std::string &error)
{
    LineReader reader(data);
    const std::string first = reader.readLine();
    int value = 0;
    if (!parseInt(first, value)) {
        error = intError(first);
        return false;
    }
    // The threshold control holds a signed 16-bit position within its range.
    const int position = static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
    settings.threshold = std::clamp(position, ThresholdMin, ThresholdMax);
    settings.failText = reader.readLine();
    settings.passText = reader.readLine();
    return true;
}

std::string serializeSettings(const Settings &settings)
{
    std::string out;
    appendLine(out, std::to_string(settings.threshold));
    appendLine(out, settings.failText);
    appendLine(out, settings.passText);
    return out;
}

} // namespace druvin
