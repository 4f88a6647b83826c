#pragma once
// The exact sum of decimal number texts, and their mean as people read it.
// Texts such as "-21.99" have no exact double, so summing doubles would let
// binary noise decide how a mean's hundredths round.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/numtext.h"

namespace druvin {

class DecimalSum {
public:
    DecimalSum();
    ~DecimalSum();
    DecimalSum(const DecimalSum &other);
    DecimalSum(DecimalSum &&other) noexcept;
    DecimalSum &operator=(DecimalSum other) noexcept;

    void add(const DecimalValue &value);

    // The mean of `count` (> 0) numbers summed: the nearest double, and the
    // mean rounded half away from zero to hundredths, as a whole number of
    // hundredths ("-2200" for -22.00, "-1" for -0.01, "0" for -0.004).
    void mean(long long count, double &nearest, std::string &hundredths) const;

private:
    struct Integer; // a GMP integer

    // The short texts every tester writes (up to 18 digits, up to 18
    // places after the point) are summed in machine integers, per power of
    // ten, and spill into GMP's sums only when one would overflow: GMP for
    // each of them made a summary of many small groups slow.
    static constexpr int SmallPlaces = 19;
    static constexpr std::size_t SmallDigits = 18;
    std::int64_t small_[SmallPlaces] = {}; // [k]: digit runs × 10^-k

    // Digit runs summed per power of ten, so adding a number costs its own
    // digits only, however fine another number's fraction is.
    std::map<long long, Integer> byExponent_;

    // Moves small_[k] into GMP's sum of its power of ten.
    void spill(int k);
    // The mean from the machine integers alone; false when they do not
    // hold it exactly (GMP's sums in use, or a product would overflow).
    bool smallMean(long long count, double &nearest, std::string &hundredths) const;
    void gmpMean(long long count, double &nearest, std::string &hundredths) const;
};

} // namespace druvin
