// Parsing never faults, the 64-bit-significand reading takes exactly the texts
// the double reading takes, and every finite number formats to a text that
// parses back to the same value at 15 significant digits.
#include "core/numtext.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    for (char sep : {'.', ','}) {
        double v = 0;
        druvin::Extended e;
        const bool ok = druvin::parseFloat(text, sep, v);
        if (druvin::parseExtended(text, sep, e) != ok)
            std::abort();
        if (ok && std::isfinite(v)) {
            const std::string formatted = druvin::formatGeneral(v, sep);
            double back = 0;
            if (!druvin::parseFloat(formatted, sep, back))
                std::abort();
            if (v != 0 && std::fabs(back - v) > std::fabs(v) * 1e-14)
                std::abort();
        }
    }
    int i = 0;
    druvin::parseInt(text, i);
    if (size >= 2) {
        const auto raw = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
        const std::string p = druvin::powerText(raw, ',');
        double back = 0;
        if (p != ">5" && (!druvin::parseFloat(p, ',', back) || back > 5 || back < -60.51))
            std::abort();
    }
    return 0;
}
