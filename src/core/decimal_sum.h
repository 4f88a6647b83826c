#pragma once
// The exact sum of decimal number texts, and their mean as people read it.
// Texts such as "-21.99" have no exact double, so summing doubles would let
// binary noise decide how a mean's hundredths round.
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
    // Digit runs summed per power of ten, so adding a number costs its own
    // digits only, however fine another number's fraction is.
    std::map<long long, Integer> byExponent_;
};

} // namespace druvin
