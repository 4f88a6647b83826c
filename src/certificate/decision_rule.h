#pragma once
// The rule the records were judged by, in words, and every threshold given.
#include <string>
#include <vector>

#include "core/summary.h"
#include "core/thresholds.h"

namespace druvin {

// The rule in words (UTF-8); when no thresholds were given, says so and
// whether the records were judged at all.
std::string decisionRule(const Thresholds &thresholds, const Summary &summary);

// Each threshold given, as printed (UTF-8): the wavelengths' own ascending,
// the one for every other wavelength last. None when none was given.
std::vector<std::string> thresholdTexts(const Thresholds &thresholds);

} // namespace druvin
