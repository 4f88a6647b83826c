// Any settings file either fails with the conversion text or yields a threshold in range.
#include "core/settings.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    druvin::Settings s;
    std::string error;
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    if (druvin::parseSettings(text, s, error)) {
        if (s.threshold < druvin::ThresholdMin || s.threshold > druvin::ThresholdMax)
            std::abort();
        druvin::Settings back;
        if (!druvin::parseSettings(druvin::serializeSettings(s), back, error) || back.threshold != s.threshold)
            std::abort();
    } else if (error.find("is not a valid integer value") == std::string::npos) {
        std::abort();
    }
    return 0;
}
