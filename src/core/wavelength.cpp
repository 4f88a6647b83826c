/*
 * Turns cell text into a wavelength number and a grouping key, so "01550" and "+1550" both give
 * the key "1550".
 */
#include "core/wavelength.h"

#include "core/numtext.h"

namespace druvin {

std::optional<int> wavelengthOf(std::string_view cell)
{
    int nm = 0;
    if (!parseDecimalInt(cell, nm))
        return std::nullopt;
    return nm;
}

std::string wavelengthKey(std::string_view cell)
{
    const std::optional<int> nm = wavelengthOf(cell);
    return nm ? std::to_string(*nm) : std::string(cell);
}

} // namespace druvin
