#include "core/decimal_sum.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include <gmp.h>
#include <mpfr.h>

namespace druvin {

struct DecimalSum::Integer {
    mpz_t z;
    Integer() { mpz_init(z); }
    Integer(const Integer &other) { mpz_init_set(z, other.z); }
    Integer &operator=(const Integer &other)
    {
        mpz_set(z, other.z);
        return *this;
    }
    ~Integer() { mpz_clear(z); }
};

namespace {

// 10^n as a GMP integer.
void setPowerOfTen(mpz_t out, long long n)
{
    mpz_ui_pow_ui(out, 10, static_cast<unsigned long>(n));
}

// A 64-bit integer into GMP's, whatever the width of a long.
void setInt64(mpz_t out, std::int64_t v)
{
    const bool negative = v < 0;
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    mpz_import(out, 1, 1, sizeof magnitude, 0, 0, &magnitude);
    if (negative)
        mpz_neg(out, out);
}

} // namespace

DecimalSum::DecimalSum() = default;
DecimalSum::~DecimalSum() = default;
DecimalSum::DecimalSum(const DecimalSum &other) = default;
DecimalSum::DecimalSum(DecimalSum &&other) noexcept : byExponent_(std::move(other.byExponent_))
{
    std::copy(std::begin(other.small_), std::end(other.small_), std::begin(small_));
}

DecimalSum &DecimalSum::operator=(DecimalSum other) noexcept
{
    std::swap(small_, other.small_);
    byExponent_.swap(other.byExponent_);
    return *this;
}

void DecimalSum::spill(int k)
{
    mpz_t &sum = byExponent_[-k].z;
    Integer part;
    setInt64(part.z, small_[k]);
    mpz_add(sum, sum, part.z);
    small_[k] = 0;
}

void DecimalSum::add(const DecimalValue &value)
{
    if (value.digits.empty())
        return;
    if (value.digits.size() <= SmallDigits && value.exp10 <= 0 && value.exp10 > -SmallPlaces) {
        std::int64_t digits = 0; // below 10^18
        for (const char c : value.digits)
            digits = digits * 10 + (c - '0');
        const auto k = static_cast<int>(-value.exp10);
        if (value.negative)
            digits = -digits;
        std::int64_t sum = 0;
        if (__builtin_add_overflow(small_[k], digits, &sum)) {
            spill(k);
            sum = digits;
        }
        small_[k] = sum;
        return;
    }
    Integer digits;
    // The digits are checked already: mpz_set_str cannot fail on them.
    mpz_set_str(digits.z, value.digits.c_str(), 10);
    mpz_t &sum = byExponent_[value.exp10].z;
    if (value.negative)
        mpz_sub(sum, sum, digits.z);
    else
        mpz_add(sum, sum, digits.z);
}

void DecimalSum::mean(long long count, double &nearest, std::string &hundredths) const
{
    if (!smallMean(count, nearest, hundredths))
        gmpMean(count, nearest, hundredths);
}

bool DecimalSum::smallMean(long long count, double &nearest, std::string &hundredths) const
{
    if (!byExponent_.empty() || count <= 0)
        return false;
    // The sum as total × 10^-places, places the finest in use.
    int places = 0;
    for (int k = 0; k < SmallPlaces; ++k)
        if (small_[k] != 0)
            places = k;
    std::int64_t total = 0;
    std::int64_t scale = 1; // 10^(places - k)
    for (int k = places; k >= 0; --k) {
        std::int64_t term = 0;
        if (__builtin_mul_overflow(small_[k], scale, &term) || __builtin_add_overflow(total, term, &total))
            return false;
        if (k > 0 && __builtin_mul_overflow(scale, std::int64_t{10}, &scale))
            return false;
    }
    // The mean is total / den exactly; scale is 10^places now.
    std::int64_t den = 0;
    constexpr std::int64_t exactInDouble = std::int64_t{1} << 53;
    if (__builtin_mul_overflow(static_cast<std::int64_t>(count), scale, &den) || den > exactInDouble ||
        total > exactInDouble || total < -exactInDouble)
        return false;
    // The quotient of two doubles that hold their integers exactly is the
    // double nearest to it.
    nearest = static_cast<double>(total) / static_cast<double>(den);

    // round(|total| × 100 / den) = floor((200 |total| + den) / (2 den)): all
    // below 2^61.
    const bool negative = total < 0;
    const auto magnitude = static_cast<std::uint64_t>(negative ? -total : total);
    const auto d = static_cast<std::uint64_t>(den);
    const std::uint64_t rounded = (200 * magnitude + d) / (2 * d);
    hundredths = (negative && rounded != 0 ? "-" : "") + std::to_string(rounded);
    return true;
}

void DecimalSum::gmpMean(long long count, double &nearest, std::string &hundredths) const
{
    // The sum as total × 10^exponent, highest powers first, the machine
    // integers' part included.
    DecimalSum all = *this;
    for (int k = 0; k < SmallPlaces; ++k)
        if (all.small_[k] != 0)
            all.spill(k);
    const std::map<long long, Integer> &parts = all.byExponent_;
    Integer total;
    Integer scale;
    long long exponent = 0;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (it != parts.rbegin()) {
            setPowerOfTen(scale.z, exponent - it->first);
            mpz_mul(total.z, total.z, scale.z);
        }
        mpz_add(total.z, total.z, it->second.z);
        exponent = it->first;
    }

    // mean = num / den exactly.
    Integer num;
    Integer den;
    mpz_set(num.z, total.z);
    setInt64(den.z, count);
    if (exponent >= 0) {
        setPowerOfTen(scale.z, exponent);
        mpz_mul(num.z, num.z, scale.z);
    } else {
        setPowerOfTen(scale.z, -exponent);
        mpz_mul(den.z, den.z, scale.z);
    }

    {
        mpq_t q;
        mpq_init(q);
        mpq_set_num(q, num.z);
        mpq_set_den(q, den.z);
        mpq_canonicalize(q);
        mpfr_t f;
        mpfr_init2(f, 53);
        mpfr_set_q(f, q, MPFR_RNDN);
        nearest = mpfr_get_d(f, MPFR_RNDN);
        mpfr_clear(f);
        mpq_clear(q);
    }

    // round(|num| × 100 / den) = floor((200 |num| + den) / (2 den))
    const bool negative = mpz_sgn(num.z) < 0;
    mpz_abs(num.z, num.z);
    mpz_mul_ui(num.z, num.z, 200);
    mpz_add(num.z, num.z, den.z);
    mpz_mul_ui(den.z, den.z, 2);
    mpz_fdiv_q(num.z, num.z, den.z);
    std::string digits(mpz_sizeinbase(num.z, 10) + 1, '\0');
    mpz_get_str(digits.data(), 10, num.z);
    digits.resize(digits.find('\0'));
    hundredths = (negative && digits != "0" ? "-" : "") + digits;
}

} // namespace druvin
