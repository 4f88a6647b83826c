#pragma once
// Which wavelength a wavelength cell names. Grading, the summary and the
// certificate all ask here, so one wavelength is always one group.
#include <optional>
#include <string>
#include <string_view>

namespace druvin {

// The wavelength in nm: a whole decimal number in 32-bit range, with
// optional leading blanks, sign and leading zeros (" 1550", "+1550" and
// "01550" are all 1550). None for any other cell, hexadecimal included.
std::optional<int> wavelengthOf(std::string_view cell);

// What names a cell's group: the wavelength's plain number ("1550") when
// the cell names one, else the cell itself. Two cells share a group exactly
// when their keys are equal.
std::string wavelengthKey(std::string_view cell);

} // namespace druvin
