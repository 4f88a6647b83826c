#pragma once
// The tally: a run's records counted per wavelength and whole dBm (the floor
// of the power), with the sums its figures come from. Summaries over many
// runs read it instead of every record, here and on a central server alike.
#include <optional>

#include "core/summary.h"

namespace druvin::history {

// The whole dBm of over-range records: above any number's (5 dBm at most),
// and never graded, since they count as no number.
constexpr int OverRangeDbm = 6;

constexpr int floorDbm(int hundredths)
{
    return hundredths >= 0 ? hundredths / 100 : -((-hundredths + 99) / 100);
}

// The sums of a group of tally rows, powers in integer hundredths of a dBm.
struct TallySums {
    long long records = 0, numbers = 0, pass = 0, sum = 0, squares = 0;
    int min = 0, max = 0;
    bool graded = false;

    void add(const TallySums &o);
    // The figures as a summary reports them, texts with `separator`.
    PowerSummary power(char separator) const;
    // The sample standard deviation of the powers in dBm; none for fewer
    // than two.
    std::optional<double> stddevDbm() const;
};

} // namespace druvin::history
