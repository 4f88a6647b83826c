#include "core/extended.h"

#include <cstdlib>

// For the intmax_t conversions of mpfr.h.
#define MPFR_USE_INTMAX_T
#include <mpfr.h>

namespace druvin {
namespace {

constexpr mpfr_prec_t SignificandBits = 64;
// MPFR writes a number as 0.1b… × 2^e. The format's smallest step, 2^-16445,
// is 0.1 × 2^-16444; its largest finite value lies below 2^16384.
constexpr mpfr_exp_t MinExponent = -16444;
constexpr mpfr_exp_t MaxExponent = 16384;

// MPFR's exponent range belongs to the thread (MPFR is built with
// thread-local state) and each operation here brings its own, giving the
// caller's back, so that other users of MPFR are not disturbed. A result that
// may leave the format's normal range needs exactly the format's range: its
// subnormals are rounded against the lower end. The others only need a range
// holding the format's, as MPFR's default one does, and leave that as it is.
class FormatRange {
public:
    enum Need { Exact, Containing };

    explicit FormatRange(Need need) : emin_(mpfr_get_emin()), emax_(mpfr_get_emax())
    {
        set_ = need == Exact ? emin_ != MinExponent || emax_ != MaxExponent
                             : emin_ > MinExponent || emax_ < MaxExponent;
        // Both lie within every MPFR's limits: these calls cannot fail.
        if (set_ && (mpfr_set_emin(MinExponent) != 0 || mpfr_set_emax(MaxExponent) != 0))
            std::abort();
    }
    ~FormatRange()
    {
        if (set_) {
            mpfr_set_emin(emin_);
            mpfr_set_emax(emax_);
        }
    }
    FormatRange(const FormatRange &) = delete;
    FormatRange &operator=(const FormatRange &) = delete;

private:
    mpfr_exp_t emin_;
    mpfr_exp_t emax_;
    bool set_ = false;
};

// A number of the format in place, through MPFR's interface for numbers
// whose storage the caller keeps: no allocation for each operation.
class Number {
public:
    Number()
    {
        mpfr_custom_init(limbs_, SignificandBits);
        mpfr_custom_init_set(x_, MPFR_ZERO_KIND, 0, SignificandBits, limbs_);
    }
    explicit Number(const Extended &e)
    {
        mpfr_custom_init(limbs_, SignificandBits);
        const int sign = e.negative() ? -1 : 1;
        if (e.isZero()) {
            mpfr_custom_init_set(x_, sign * MPFR_ZERO_KIND, 0, SignificandBits, limbs_);
            return;
        }
        for (int i = 0; i < Limbs; ++i)
            limbs_[i] = static_cast<mp_limb_t>(e.significand() >> (i * GMP_NUMB_BITS));
        mpfr_custom_init_set(x_, sign * MPFR_REGULAR_KIND, e.exponent() + SignificandBits, SignificandBits,
                             limbs_);
    }
    Number(const Number &) = delete;
    Number &operator=(const Number &) = delete;

    mpfr_ptr get() { return x_; }

    // A finite value as ±significand × 2^exponent.
    void parts(bool &negative, std::uint64_t &significand, int &exponent) const
    {
        negative = mpfr_signbit(x_) != 0;
        significand = 0;
        exponent = 0;
        if (mpfr_zero_p(x_))
            return;
        for (int i = 0; i < Limbs; ++i)
            significand |= static_cast<std::uint64_t>(limbs_[i]) << (i * GMP_NUMB_BITS);
        exponent = static_cast<int>(mpfr_get_exp(x_) - SignificandBits);
    }

private:
    static constexpr int Limbs = SignificandBits / GMP_NUMB_BITS;
    static_assert(Limbs * GMP_NUMB_BITS == SignificandBits, "whole limbs of the significand");

    mp_limb_t limbs_[Limbs] = {};
    mpfr_t x_;
};

} // namespace

Extended Extended::fromShort(std::uint64_t n, long long scale)
{
    // The digits and the power of ten are exact, their quotient or product
    // rounded once and well inside the normal range.
    std::uint64_t power = 1;
    for (long long k = scale < 0 ? -scale : scale; k > 0; --k)
        power *= 10;
    const FormatRange range(FormatRange::Containing);
    Number a;
    Number b;
    Number x;
    mpfr_set_uj(a.get(), n, MPFR_RNDN);
    mpfr_set_uj(b.get(), power, MPFR_RNDN);
    if (scale < 0)
        mpfr_div(x.get(), a.get(), b.get(), MPFR_RNDN);
    else
        mpfr_mul(x.get(), a.get(), b.get(), MPFR_RNDN);
    Extended e;
    x.parts(e.negative_, e.significand_, e.exponent_);
    return e;
}

bool Extended::fromDigitsText(const char *text, Extended &out)
{
    const FormatRange range(FormatRange::Exact);
    Number x;
    char *end = nullptr;
    int t = mpfr_strtofr(x.get(), text, &end, 10, MPFR_RNDN);
    if (*end != '\0')
        return false;
    // Infinite above the format's range, its subnormals below, rounded once.
    t = mpfr_check_range(x.get(), t, MPFR_RNDN);
    mpfr_subnormalize(x.get(), t, MPFR_RNDN);
    if (mpfr_inf_p(x.get()))
        return false;
    x.parts(out.negative_, out.significand_, out.exponent_);
    return true;
}

Extended Extended::fromInt(long long n)
{
    const FormatRange range(FormatRange::Containing);
    Number x;
    mpfr_set_sj(x.get(), n, MPFR_RNDN); // exact
    Extended e;
    x.parts(e.negative_, e.significand_, e.exponent_);
    return e;
}

Extended Extended::minus(int n) const
{
    // Never out of the format's normal range: less a nonzero whole number of
    // 32 bits, a value of the format is zero or at least 2^-64 away from it
    // (a multiple of its own step where it is near that number), and stays
    // below the largest value; less zero it is itself.
    const FormatRange range(FormatRange::Containing);
    Number x(*this);
    mpfr_sub_si(x.get(), x.get(), n, MPFR_RNDN);
    Extended e;
    x.parts(e.negative_, e.significand_, e.exponent_);
    return e;
}

double Extended::toDouble() const
{
    const FormatRange range(FormatRange::Containing);
    Number x(*this);
    return mpfr_get_d(x.get(), MPFR_RNDN);
}

bool Extended::atLeast(int n) const
{
    const FormatRange range(FormatRange::Containing);
    Number x(*this);
    return mpfr_cmp_si(x.get(), n) >= 0;
}

long long wholeQuotient(double x, double y)
{
    const FormatRange range(FormatRange::Containing);
    MPFR_DECL_INIT(a, 53);
    MPFR_DECL_INIT(b, 53);
    MPFR_DECL_INIT(q, SignificandBits);
    mpfr_set_d(a, x, MPFR_RNDN); // exact
    mpfr_set_d(b, y, MPFR_RNDN);
    mpfr_div(q, a, b, MPFR_RNDN);
    mpfr_roundeven(q, q);
    return mpfr_get_sj(q, MPFR_RNDN);
}

} // namespace druvin
