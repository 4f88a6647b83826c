/*
 * Parses threshold options into one plain value and a map by wavelength, then answers which
 * applies to a row's cell. Options and cells both go through wavelengthOf, so their spellings meet
 * on one number. A failed add() stores nothing.
 */
#include "core/thresholds.h"

#include <limits>

#include "core/numtext.h"
#include "core/settings.h"
#include "core/wavelength.h"

namespace druvin {

bool Thresholds::add(std::string_view text, std::string &error)
{
    // Only the first '=' splits, so a second one stays in the value and makes it no number.
    const std::size_t eq = text.find('=');
    const std::string_view value = eq == std::string_view::npos ? text : text.substr(eq + 1);
    const std::optional<int> nm = eq == std::string_view::npos ? std::nullopt : wavelengthOf(text.substr(0, eq));
    // Zero stands for both no wavelength and an unreadable one; the check below tells them apart
    // by eq.
    const int wavelength = nm.value_or(0);
    if (eq != std::string_view::npos && wavelength <= 0) {
        error = "'" + std::string(text) + "': the wavelength '" + std::string(text.substr(0, eq)) +
                "' is not a whole number from 1 to " + std::to_string(std::numeric_limits<int>::max());
        return false;
    }
    int threshold = 0;
    if (!parseDecimalInt(value, threshold) || threshold < ThresholdMin || threshold > ThresholdMax) {
        error = (eq == std::string_view::npos ? std::string() : "'" + std::string(text) + "': ") + "'" +
                std::string(value) + "' is not a whole number from " + std::to_string(ThresholdMin) + " to " +
                std::to_string(ThresholdMax);
        return false;
    }
    if (eq == std::string_view::npos) {
        if (plain_) {
            error = "'" + std::string(text) + "': a threshold for every wavelength is given already";
            return false;
        }
        plain_ = threshold;
        return true;
    }
    // emplace keeps the existing entry, so "1550=N" followed by "01550=M" is refused, as both have
    // key 1550.
    if (!perWavelength_.emplace(wavelength, threshold).second) {
        error = "'" + std::string(text) + "': a threshold for " + std::to_string(wavelength) + " nm is given already";
        return false;
    }
    return true;
}

std::optional<int> Thresholds::forWavelength(std::string_view cell) const
{
    const std::optional<int> wavelength = perWavelength_.empty() ? std::nullopt : wavelengthOf(cell);
    if (wavelength) {
        const auto it = perWavelength_.find(*wavelength);
        if (it != perWavelength_.end())
            return it->second;
    }
    // Reached for an unreadable cell or a wavelength without its own entry; may itself be none.
    return plain_;
}

} // namespace druvin
