#pragma once
// Numbers with a 64-bit significand (the x87 extended format): a decimal
// number rounded once, less a whole number, rounded on to double. Where long
// double is that format the processor computes them, elsewhere GNU MPFR does:
// the same bits either way.
#include <cstdint>
#include <string_view>

namespace druvin {

class Extended {
public:
    Extended() = default;

    // The decimal number whole.fraction × 10^exp10 (digit runs only), rounded
    // to nearest, ties to even; below the smallest extended step it is zero.
    // False when it exceeds the extended range.
    static bool fromDecimal(bool negative, std::string_view whole, std::string_view fraction, long long exp10,
                            Extended &out);
    static Extended fromInt(long long n);

    bool negative() const { return negative_; }
    bool isZero() const { return significand_ == 0; }
    // value = ±significand × 2^exponent; the top bit of significand is set
    // unless the value is zero.
    std::uint64_t significand() const { return significand_; }
    int exponent() const { return exponent_; }

    // this − n, rounded to a 64-bit significand.
    Extended minus(int n) const;
    // Rounded to nearest double, ties to even (subnormal and infinite included).
    double toDouble() const;
    // this >= n, compared exactly; a negative zero equals zero.
    bool atLeast(int n) const;

private:
    // Built by whichever way of computing is chosen at configure time.
    // n × 10^scale with n < 10^19 and |scale| <= 19, rounded once.
    static Extended fromShort(std::uint64_t n, long long scale);
    // Digits, 'e' and an exponent, rounded once (subnormals too); false
    // above the format's range or if the text is not read whole.
    static bool fromDigitsText(const char *text, Extended &out);

    Extended(bool negative, std::uint64_t significand, int exponent)
        : negative_(negative), significand_(significand), exponent_(exponent)
    {
    }

    bool negative_ = false;
    std::uint64_t significand_ = 0;
    int exponent_ = 0;
};

// x / y rounded to a 64-bit significand, then to a whole number, both to
// nearest, ties to even; the quotient must lie within ±2^62.
long long wholeQuotient(double x, double y);

} // namespace druvin
