#include "core/decimal_sum.h"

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

} // namespace

DecimalSum::DecimalSum() = default;
DecimalSum::~DecimalSum() = default;
DecimalSum::DecimalSum(const DecimalSum &other) = default;
DecimalSum::DecimalSum(DecimalSum &&other) noexcept : byExponent_(std::move(other.byExponent_)) {}

DecimalSum &DecimalSum::operator=(DecimalSum other) noexcept
{
    byExponent_.swap(other.byExponent_);
    return *this;
}

void DecimalSum::add(const DecimalValue &value)
{
    if (value.digits.empty())
        return;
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
    // The sum as total × 10^exponent, highest powers first.
    Integer total;
    Integer scale;
    long long exponent = 0;
    for (auto it = byExponent_.rbegin(); it != byExponent_.rend(); ++it) {
        if (it != byExponent_.rbegin()) {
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
    mpz_set_si(den.z, count);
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
