#include "history/tally.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/numtext.h"

namespace druvin::history {

void TallySums::add(const TallySums &o)
{
    if (o.numbers > 0) {
        min = numbers == 0 ? o.min : std::min(min, o.min);
        max = numbers == 0 ? o.max : std::max(max, o.max);
    }
    records += o.records;
    numbers += o.numbers;
    pass += o.pass;
    sum += o.sum;
    squares += o.squares;
}

PowerSummary TallySums::power(char separator) const
{
    PowerSummary p;
    p.records = records;
    p.overRange = records - numbers;
    if (graded) {
        p.graded = numbers;
        p.pass = pass;
        p.fail = numbers - pass;
    }
    if (numbers == 0)
        return p;
    p.minDbm = min / 100.0;
    p.maxDbm = max / 100.0;
    p.minText = formatGeneral(*p.minDbm, separator);
    p.maxText = formatGeneral(*p.maxDbm, separator);
    // Exact: the sum and 100 × count are whole doubles, and one division rounds once.
    p.meanDbm = static_cast<double>(sum) / (100.0 * static_cast<double>(numbers));
    const long long magnitude = std::llabs(sum);
    long long hundredths = magnitude / numbers;
    if (2 * (magnitude % numbers) >= numbers)
        ++hundredths;
    p.meanHundredths = std::to_string(sum < 0 && hundredths != 0 ? -hundredths : hundredths);
    return p;
}

std::optional<double> TallySums::stddevDbm() const
{
    if (numbers < 2)
        return std::nullopt;
    // n·Σx² − (Σx)² in whole hundredths², exact in 128 bits, then one rounding.
    const __int128 n = numbers;
    const __int128 spread = n * squares - static_cast<__int128>(sum) * sum;
    const double variance = static_cast<double>(spread) / (static_cast<double>(numbers) * static_cast<double>(numbers - 1));
    return std::sqrt(std::max(variance, 0.0)) / 100.0;
}

} // namespace druvin::history
