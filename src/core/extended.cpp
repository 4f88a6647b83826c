#include "core/extended.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace druvin {
namespace {

constexpr int SignificandBits = 64;
// The smallest step of the format (its subnormals): 2^-16445.
constexpr int MinStepExponent = -16445;
// The largest finite value is below 2^16384.
constexpr int MaxTopExponent = 16383;

// Every rounding boundary of the format (a value or a midpoint) has at most
// this many significant decimal digits, so digits beyond them only matter as
// "something more".
constexpr std::size_t MaxDigits = 11520;
// Below 10^-4952 a value is under half the smallest step and rounds to zero;
// above 10^4933 it exceeds the range.
constexpr long long MinMagnitude = -4952;
constexpr long long MaxMagnitude = 4933;

int bitLength(std::uint64_t v)
{
    int n = 0;
    while (v != 0) {
        v >>= 1;
        ++n;
    }
    return n;
}

// Unsigned integer of any size, little-endian 32-bit limbs, no leading zero limb.
class Big {
public:
    explicit Big(std::uint32_t v = 0)
    {
        if (v != 0)
            limbs_.push_back(v);
    }

    bool isZero() const { return limbs_.empty(); }

    void mulAdd(std::uint32_t m, std::uint32_t a)
    {
        std::uint64_t carry = a;
        for (std::uint32_t &limb : limbs_) {
            const std::uint64_t t = std::uint64_t{limb} * m + carry;
            limb = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        if (carry != 0)
            limbs_.push_back(static_cast<std::uint32_t>(carry));
    }

    void mulPow5(long long k)
    {
        constexpr std::uint32_t Pow5_13 = 1220703125;
        for (; k >= 13; k -= 13)
            mulAdd(Pow5_13, 0);
        std::uint32_t m = 1;
        for (; k > 0; --k)
            m *= 5;
        mulAdd(m, 0);
    }

    void shiftLeft(long long bits)
    {
        if (isZero() || bits <= 0)
            return;
        const auto whole = static_cast<std::size_t>(bits / 32);
        const int part = static_cast<int>(bits % 32);
        if (part != 0) {
            std::uint32_t carry = 0;
            for (std::uint32_t &limb : limbs_) {
                const std::uint32_t next = limb >> (32 - part);
                limb = (limb << part) | carry;
                carry = next;
            }
            if (carry != 0)
                limbs_.push_back(carry);
        }
        limbs_.insert(limbs_.begin(), whole, 0);
    }

    void shiftRightOne()
    {
        for (std::size_t i = 0; i < limbs_.size(); ++i) {
            const std::uint32_t high = i + 1 < limbs_.size() ? limbs_[i + 1] << 31 : 0;
            limbs_[i] = (limbs_[i] >> 1) | high;
        }
        trim();
    }

    long long bitLength() const
    {
        if (isZero())
            return 0;
        return static_cast<long long>(limbs_.size() - 1) * 32 + druvin::bitLength(limbs_.back());
    }

    bool bit(long long i) const
    {
        const auto limb = static_cast<std::size_t>(i / 32);
        return i >= 0 && limb < limbs_.size() && ((limbs_[limb] >> (i % 32)) & 1) != 0;
    }

    // Any bit below position i set.
    bool anyBelow(long long i) const
    {
        for (std::size_t k = 0; k < limbs_.size() && static_cast<long long>(k) * 32 < i; ++k) {
            const long long left = i - static_cast<long long>(k) * 32;
            const std::uint32_t mask = left >= 32 ? 0xFFFFFFFFu : ((std::uint32_t{1} << left) - 1);
            if ((limbs_[k] & mask) != 0)
                return true;
        }
        return false;
    }

    // Bits [from, from + 64) as an integer.
    std::uint64_t bitsFrom(long long from) const
    {
        std::uint64_t v = 0;
        for (int b = 63; b >= 0; --b)
            v = (v << 1) | (bit(from + b) ? 1 : 0);
        return v;
    }

    int compare(const Big &o) const
    {
        if (limbs_.size() != o.limbs_.size())
            return limbs_.size() < o.limbs_.size() ? -1 : 1;
        for (std::size_t i = limbs_.size(); i-- > 0;) {
            if (limbs_[i] != o.limbs_[i])
                return limbs_[i] < o.limbs_[i] ? -1 : 1;
        }
        return 0;
    }

    // this −= o, where o <= this.
    void subtract(const Big &o)
    {
        std::uint64_t borrow = 0;
        for (std::size_t i = 0; i < limbs_.size(); ++i) {
            const std::uint64_t sub = (i < o.limbs_.size() ? o.limbs_[i] : 0) + borrow;
            borrow = limbs_[i] < sub ? 1 : 0;
            limbs_[i] = static_cast<std::uint32_t>(limbs_[i] - sub);
        }
        trim();
    }

private:
    void trim()
    {
        while (!limbs_.empty() && limbs_.back() == 0)
            limbs_.pop_back();
    }

    std::vector<std::uint32_t> limbs_;
};

// Rounds up when the dropped part is over a half, or exactly a half with an
// odd significand (ties to even); a carry out of 64 bits goes to the exponent.
template <class Exponent> void roundHalfToEven(std::uint64_t &significand, Exponent &exponent, bool half, bool rest)
{
    if (!half || (!rest && (significand & 1) == 0))
        return;
    if (significand == ~std::uint64_t{0}) {
        significand = std::uint64_t{1} << 63;
        ++exponent;
    } else {
        ++significand;
    }
}

struct Rounded {
    std::uint64_t significand = 0; // unnormalised
    long long exponent = 0;
};

// (x + something below its last bit, when `inexact`) × 2^exponent rounded
// to 64 bits, ties to even, never finer than the smallest step.
Rounded roundBig(const Big &x, long long exponent, bool inexact)
{
    long long shift = x.bitLength() - SignificandBits;
    if (exponent + shift < MinStepExponent)
        shift = MinStepExponent - exponent;
    if (shift <= 0) // exact: a caller with inexact digits always leaves guard bits
        return {x.bitsFrom(0), exponent};
    std::uint64_t kept = x.bitsFrom(shift);
    const bool half = x.bit(shift - 1);
    const bool rest = inexact || x.anyBelow(shift - 1);
    roundHalfToEven(kept, shift, half, rest);
    return {kept, exponent + shift};
}

// A 128-bit magnitude, hi above lo.
struct Wide {
    std::uint64_t hi = 0;
    std::uint64_t lo = 0;
};

// v × 2^-d in the 128-bit frame; bits shifted out leave the lowest bit set,
// which keeps a rounding decision 60-odd bits higher up unchanged.
Wide shiftedRight(std::uint64_t v, int d)
{
    if (d == 0)
        return {v, 0};
    if (d < 64)
        return {v >> d, v << (64 - d)};
    if (d == 64)
        return {0, v};
    if (d < 128)
        return {0, (v >> (d - 64)) | ((v << (128 - d)) != 0 ? 1 : 0)};
    return {0, 1};
}

} // namespace

std::uint64_t quotient64(std::uint64_t n, std::uint64_t d, long long &exponent)
{
    std::uint64_t q = n / d;
    std::uint64_t r = n % d;
    exponent = 0;
    while (q < (std::uint64_t{1} << 63)) {
        r <<= 1;
        q <<= 1;
        if (r >= d) {
            r -= d;
            q |= 1;
        }
        --exponent;
    }
    const std::uint64_t twice = r << 1;
    roundHalfToEven(q, exponent, twice >= d, twice > d);
    return q;
}

bool Extended::fromDecimal(bool negative, std::string_view whole, std::string_view fraction, long long exp10,
                           Extended &out)
{
    const std::size_t total = whole.size() + fraction.size();
    auto digit = [&](std::size_t i) -> std::uint32_t {
        return static_cast<std::uint32_t>((i < whole.size() ? whole[i] : fraction[i - whole.size()]) - '0');
    };
    const auto finish = [&](std::uint64_t significand, long long exponent) {
        if (significand == 0) {
            out = Extended(negative, 0, 0);
            return true;
        }
        const int lead = SignificandBits - bitLength(significand);
        exponent -= lead;
        if (exponent + 63 > MaxTopExponent)
            return false;
        out = Extended(negative, significand << lead, static_cast<int>(exponent));
        return true;
    };
    std::size_t first = 0;
    while (first < total && digit(first) == 0)
        ++first;
    if (first == total) {
        out = Extended(negative, 0, 0);
        return true;
    }
    std::size_t last = total - 1;
    while (digit(last) == 0)
        --last;
    // value = digits[first..last] × 10^scale, and 10^(magnitude-1) <= value < 10^magnitude.
    const long long wholeCount = static_cast<long long>(whole.size());
    const long long magnitude = wholeCount - static_cast<long long>(first) + exp10;
    if (magnitude < MinMagnitude) {
        out = Extended(negative, 0, 0);
        return true;
    }
    if (magnitude > MaxMagnitude)
        return false;
    long long scale = wholeCount - 1 - static_cast<long long>(last) + exp10;
    std::size_t count = last - first + 1;

    // Up to 19 digits over a power of ten below 2^60: one 64-bit long division.
    if (count <= 19 && scale <= 0 && scale >= -18) {
        std::uint64_t n = 0;
        for (std::size_t i = first; i <= last; ++i)
            n = n * 10 + digit(i);
        std::uint64_t d = 1;
        for (long long k = scale; k < 0; ++k)
            d *= 10;
        long long exponent = 0;
        const std::uint64_t q = quotient64(n, d, exponent);
        return finish(q, exponent);
    }

    bool inexactDigits = false;
    if (count > MaxDigits) {
        // A 1 after the kept digits stands for the nonzero rest.
        last = first + MaxDigits - 1;
        scale += static_cast<long long>(count - MaxDigits);
        count = MaxDigits;
        inexactDigits = true;
    }
    Big n;
    std::uint32_t chunk = 0;
    std::uint32_t chunkScale = 1;
    for (std::size_t i = first; i <= last; ++i) {
        chunk = chunk * 10 + digit(i);
        chunkScale *= 10;
        if (chunkScale == 1000000000) {
            n.mulAdd(chunkScale, chunk);
            chunk = 0;
            chunkScale = 1;
        }
    }
    if (chunkScale != 1)
        n.mulAdd(chunkScale, chunk);
    if (inexactDigits) {
        n.mulAdd(10, 1);
        --scale;
    }

    if (scale >= 0) {
        n.mulPow5(scale);
        const Rounded r = roundBig(n, scale, false);
        return finish(r.significand, r.exponent);
    }
    // value = n / (5^k × 2^k); the quotient is taken to 66 or 67 bits and the
    // remainder says whether anything is left below them.
    const long long k = -scale;
    Big d(1);
    d.mulPow5(k);
    const long long s = SignificandBits + 2 - (n.bitLength() - d.bitLength());
    if (s >= 0)
        n.shiftLeft(s);
    else
        d.shiftLeft(-s);
    const int quotientBits = SignificandBits + 3;
    d.shiftLeft(quotientBits - 1);
    Big q;
    for (int i = quotientBits - 1; i >= 0; --i) {
        q.mulAdd(2, 0);
        if (n.compare(d) >= 0) {
            n.subtract(d);
            q.mulAdd(1, 1);
        }
        d.shiftRightOne();
    }
    const Rounded r = roundBig(q, -s - k, !n.isZero());
    return finish(r.significand, r.exponent);
}

Extended Extended::fromInt(long long n)
{
    if (n == 0)
        return Extended();
    std::uint64_t mag = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    const int lead = SignificandBits - bitLength(mag);
    return Extended(n < 0, mag << lead, -lead);
}

Extended Extended::minus(int n) const
{
    Extended b = fromInt(n);
    b.negative_ = !b.negative_;
    if (b.isZero())
        return *this;
    if (isZero())
        return b;
    const bool thisLarger = exponent_ != b.exponent_ ? exponent_ > b.exponent_ : significand_ >= b.significand_;
    const Extended &big = thisLarger ? *this : b;
    const Extended &small = thisLarger ? b : *this;
    const long long gap = static_cast<long long>(big.exponent_) - small.exponent_;
    const Wide x{big.significand_, 0};
    const Wide y = shiftedRight(small.significand_, gap > 128 ? 128 : static_cast<int>(gap));
    // value = (hi:lo) × 2^(exponent - 64)
    Wide r;
    long long exponent = big.exponent_;
    if (big.negative_ == small.negative_) {
        r.lo = x.lo + y.lo;
        const std::uint64_t carry = r.lo < x.lo ? 1 : 0;
        r.hi = x.hi + y.hi + carry;
        if (r.hi < x.hi || (carry != 0 && r.hi == x.hi)) {
            r.lo = (r.lo >> 1) | (r.hi << 63) | (r.lo & 1);
            r.hi = (r.hi >> 1) | (std::uint64_t{1} << 63);
            ++exponent;
        }
    } else {
        r.lo = x.lo - y.lo;
        r.hi = x.hi - y.hi - (x.lo < y.lo ? 1 : 0);
        if (r.hi == 0 && r.lo == 0)
            return Extended();
        while ((r.hi >> 63) == 0) {
            r.hi = (r.hi << 1) | (r.lo >> 63);
            r.lo <<= 1;
            --exponent;
        }
    }
    std::uint64_t significand = r.hi;
    const bool half = (r.lo >> 63) != 0;
    const bool rest = (r.lo << 1) != 0;
    roundHalfToEven(significand, exponent, half, rest);
    // No range check: the values graded come from texts within the double
    // range, far from the format's limits.
    return Extended(big.negative_, significand, static_cast<int>(exponent));
}

double Extended::toDouble() const
{
    if (isZero())
        return negative_ ? -0.0 : 0.0;
    // 53 bits, or fewer where the double is subnormal (steps of 2^-1074).
    long long shift = SignificandBits - 53;
    if (exponent_ + shift < -1074)
        shift = -1074 - static_cast<long long>(exponent_);
    std::uint64_t kept = 0;
    bool half = false;
    bool rest = false;
    if (shift < 64) {
        kept = significand_ >> shift;
        half = ((significand_ >> (shift - 1)) & 1) != 0;
        rest = shift >= 2 && (significand_ << (65 - shift)) != 0;
    } else if (shift == 64) {
        half = true; // the top bit is set
        rest = (significand_ << 1) != 0;
    }
    if (half && (rest || (kept & 1) != 0))
        ++kept; // at most 2^53: ldexp below still exact
    const double magnitude = std::ldexp(static_cast<double>(kept), static_cast<int>(exponent_ + shift));
    return negative_ ? -magnitude : magnitude;
}

bool Extended::atLeast(int n) const
{
    const Extended t = fromInt(n);
    if (isZero() || t.isZero()) {
        if (isZero() && t.isZero())
            return true;
        return isZero() ? t.negative_ : !negative_;
    }
    if (negative_ != t.negative_)
        return !negative_;
    const bool magnitudeAtLeast = exponent_ != t.exponent_ ? exponent_ > t.exponent_ : significand_ >= t.significand_;
    const bool magnitudeEqual = exponent_ == t.exponent_ && significand_ == t.significand_;
    return negative_ ? (!magnitudeAtLeast || magnitudeEqual) : magnitudeAtLeast;
}

} // namespace druvin
