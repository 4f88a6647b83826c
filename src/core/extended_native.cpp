#include "core/extended.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <fpu_control.h>

// Built only where long double is the x87 extended format: its operations are
// then the format's own. Each rounds once, to nearest with ties to even, to a
// 64-bit significand over the format's exponent range (subnormals included:
// the x87 registers have that very range), as the MPFR build does operation
// by operation. A whole number below 2^64 and a power of ten up to 10^19
// (5^19 < 2^64) convert exactly, so a short decimal text costs one rounded
// product or quotient.
static_assert(std::numeric_limits<long double>::digits == 64 &&
                  std::numeric_limits<long double>::max_exponent == 16384,
              "long double is not the x87 extended format");

namespace druvin {
namespace {

// The x87 rounds to the precision and in the direction its control word
// names. Linux starts every process at 64 bits, to nearest; should a library
// have changed either, each operation here puts them back for its duration.
class FormatControl {
public:
    FormatControl()
    {
        _FPU_GETCW(saved_);
        const fpu_control_t wanted =
            static_cast<fpu_control_t>((saved_ & ~(_FPU_EXTENDED | _FPU_RC_ZERO)) | _FPU_EXTENDED | _FPU_RC_NEAREST);
        changed_ = wanted != saved_;
        if (changed_)
            _FPU_SETCW(wanted);
    }
    ~FormatControl()
    {
        if (changed_)
            _FPU_SETCW(saved_);
    }
    FormatControl(const FormatControl &) = delete;
    FormatControl &operator=(const FormatControl &) = delete;

private:
    fpu_control_t saved_ = 0;
    bool changed_ = false;
};

// value = significand × 2^(biased − 16383 − 63); biased 0 holds the
// subnormals, at the exponent of biased 1.
constexpr int SubnormalExponent = 1 - 16383 - 63;

struct Parts {
    bool negative;
    std::uint64_t significand;
    int exponent;
};

// Bytes 0-7 of an x87 number are its significand, integer bit included;
// bytes 8-9 its sign and biased exponent; any further ones are padding.
Parts unpack(long double x)
{
    unsigned char bytes[sizeof(long double)];
    std::memcpy(bytes, &x, sizeof x);
    Parts p{};
    std::memcpy(&p.significand, bytes, 8);
    const unsigned top = bytes[8] | static_cast<unsigned>(bytes[9]) << 8;
    p.negative = (top & 0x8000u) != 0;
    const int biased = static_cast<int>(top & 0x7FFFu);
    if (p.significand == 0)
        return p;
    if (biased == 0) {
        const int shift = __builtin_clzll(p.significand);
        p.significand <<= shift;
        p.exponent = SubnormalExponent - shift;
    } else {
        p.exponent = biased - 1 + SubnormalExponent;
    }
    return p;
}

long double pack(bool negative, std::uint64_t significand, int exponent)
{
    unsigned biased = 0;
    if (significand != 0) {
        if (exponent < SubnormalExponent)
            significand >>= SubnormalExponent - exponent; // a subnormal: the bits shifted out are zero
        else
            biased = static_cast<unsigned>(exponent - SubnormalExponent + 1);
    }
    unsigned char bytes[sizeof(long double)] = {};
    std::memcpy(bytes, &significand, 8);
    const unsigned top = biased | (negative ? 0x8000u : 0u);
    bytes[8] = static_cast<unsigned char>(top & 0xFFu);
    bytes[9] = static_cast<unsigned char>(top >> 8);
    long double x = 0;
    std::memcpy(&x, bytes, sizeof x);
    return x;
}

} // namespace

Extended Extended::fromShort(std::uint64_t n, long long scale)
{
    // Every one exact.
    static constexpr long double Powers[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,
                                             1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
                                             1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L};
    const FormatControl control;
    const long double power = Powers[scale < 0 ? -scale : scale];
    const long double a = static_cast<long double>(n);
    const Parts p = unpack(scale < 0 ? a / power : a * power);
    return Extended(p.negative, p.significand, p.exponent);
}

bool Extended::fromDigitsText(const char *text, Extended &out)
{
    // glibc's strtold rounds correctly, subnormals included. The text has no
    // decimal point, so the locale's cannot change the reading.
    const FormatControl control;
    char *end = nullptr;
    const long double x = std::strtold(text, &end);
    if (*end != '\0' || std::isinf(x))
        return false;
    const Parts p = unpack(x);
    out = Extended(p.negative, p.significand, p.exponent);
    return true;
}

Extended Extended::fromInt(long long n)
{
    const Parts p = unpack(static_cast<long double>(n)); // exact
    return Extended(p.negative, p.significand, p.exponent);
}

Extended Extended::minus(int n) const
{
    const FormatControl control;
    const Parts p = unpack(pack(negative_, significand_, exponent_) - static_cast<long double>(n));
    return Extended(p.negative, p.significand, p.exponent);
}

double Extended::toDouble() const
{
    const FormatControl control;
    return static_cast<double>(pack(negative_, significand_, exponent_));
}

bool Extended::atLeast(int n) const
{
    return pack(negative_, significand_, exponent_) >= static_cast<long double>(n);
}

long long wholeQuotient(double x, double y)
{
    const FormatControl control;
    const long double q = static_cast<long double>(x) / static_cast<long double>(y);
    return static_cast<long long>(std::nearbyint(q)); // to nearest, ties to even, as the control word says
}

} // namespace druvin
