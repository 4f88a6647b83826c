#pragma once
// The thresholds rows are graded at: one for every row, and one per
// wavelength that overrides it for the rows whose wavelength cell is that
// wavelength.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace druvin {

class Thresholds {
public:
    // Takes "N" (every row) or "WL=N" (the rows of wavelength WL), N a whole
    // decimal number from ThresholdMin to ThresholdMax and WL a wavelength
    // above zero. False with `error` (UTF-8) saying why, when the text is neither
    // or names a threshold given already.
    bool add(std::string_view text, std::string &error);

    bool empty() const { return !plain_ && perWavelength_.empty(); }
    const std::optional<int> &plain() const { return plain_; }
    // Wavelength to threshold, ascending.
    const std::map<int, int> &perWavelength() const { return perWavelength_; }

    // The threshold for a row with this wavelength cell, or none.
    std::optional<int> forWavelength(std::string_view cell) const;

private:
    std::optional<int> plain_;
    std::map<int, int> perWavelength_;
};

} // namespace druvin
