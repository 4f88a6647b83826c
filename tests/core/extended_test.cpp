#include "core/extended.h"
#include "core/numtext.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace druvin;

namespace {

Extended parsed(const std::string &text)
{
    Extended e;
    EXPECT_TRUE(parseExtended(text, '.', e)) << text;
    return e;
}

} // namespace

TEST(Extended, ExactValuesAndTiesToEven)
{
    const struct {
        const char *text;
        std::uint64_t significand;
        int exponent;
    } cases[] = {
        {"5", 0xA000000000000000u, -61},
        {"-0.5", 0x8000000000000000u, -64},
        {"1E3", 0xFA00000000000000u, -54},
        {"18446744073709551615", 0xFFFFFFFFFFFFFFFFu, 0},
        // 2^64 + 1 lies halfway between 2^64 and 2^64 + 2: the even one.
        {"18446744073709551617", 0x8000000000000000u, 1},
        {"18446744073709551619", 0x8000000000000002u, 1},
        // 5 ± 2^-62 lie halfway between 5 and its neighbours: 5 is even.
        {"5.00000000000000000021684043449710088680149056017398834228515625", 0xA000000000000000u, -61},
        {"4.99999999999999999978315956550289911319850943982601165771484375", 0xA000000000000000u, -61},
        {"4.999999999999999999783159565502899113198509439826011657714843749", 0x9FFFFFFFFFFFFFFFu, -61},
        {"5.000000000000000000216840434497100886801490560173988342285156251", 0xA000000000000001u, -61},
        // The smallest step of the format, then just above and just below half of it.
        {"3.6451995318824746025e-4951", 0x8000000000000000u, -16508},
        {"1.8225997659412373013e-4951", 0x8000000000000000u, -16508},
        {"1.8225997659412373012e-4951", 0, 0},
        {"1e-9999", 0, 0},
    };
    for (const auto &c : cases) {
        const Extended e = parsed(c.text);
        EXPECT_EQ(e.significand(), c.significand) << c.text;
        if (c.significand != 0) {
            EXPECT_EQ(e.exponent(), c.exponent) << c.text;
        }
    }
}

TEST(Extended, AcceptsWhatTheDoubleConversionAccepts)
{
    const std::string huge = "1" + std::string(400, '0');
    const std::string tiny = "0." + std::string(400, '0') + "1";
    const struct {
        std::string text;
        bool ok;
        double value;
    } cases[] = {
        {"1.7976931348623157e308", true, DBL_MAX},
        {"1.797693134862315807e308", true, DBL_MAX},
        {"1.7976931348623159e308", false, 0},
        {"-1e309", false, 0},
        {"1e99999999999999999999", false, 0},
        // Once read as zero: a number this large is refused, not taken for nothing.
        {huge + "e-1", false, 0},
        // Once refused for want of an exponent: as small as 1E-401, it reads as zero.
        {tiny, true, 0},
        {"1E-401", true, 0},
        {"-1e-99999999999999999999", true, -0.0},
        {"4e-324", true, 4.9406564584124654e-324},
        {"1e-310", true, 1e-310},
    };
    for (const auto &c : cases) {
        double v = -1;
        Extended e;
        EXPECT_EQ(parseFloat(c.text, '.', v), c.ok) << c.text;
        EXPECT_EQ(parseExtended(c.text, '.', e), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(Extended, CompareWithIntegersExactly)
{
    const struct {
        const char *text;
        int n;
        bool atLeast;
    } cases[] = {
        {"-20", -20, true},
        {"-20.0000000000000001", -20, false},
        {"-19.99999999999999999999", -20, true},
        {"-0", 0, true},
        {"0", 0, true},
        {"-1e-400", 0, false},
        {"1e-4000", 0, true},
        {"-1e-5000", 0, true},
        {"0", -1, true},
        {"0", 1, false},
        {"-60.51", -60, false},
        {"5", 5, true},
        {"2147483647", 2147483647, true},
        {"-2147483648", -2147483647 - 1, true},
        {"3e9", 2147483647, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parsed(c.text).atLeast(c.n), c.atLeast) << c.text << " >= " << c.n;
}

// Other code in the process may use MPFR with an exponent range of its own:
// the results do not depend on it, and it is left as it was. A narrow range
// would overflow -12.34 and flush the subnormals; a wide one would keep
// digits the format's subnormals do not have.
TEST(Extended, SameResultsWhateverMpfrRangeTheCallerLeft)
{
    // The range is the calling thread's own only in a thread-safe MPFR.
    EXPECT_TRUE(mpfr_buildopt_tls_p());
    const char *texts[] = {"-12.34", "-60.51", "1e300", "3.6451995318824746025e-4951",
                           "1.8225997659412373013e-4951", "2.2e-4947", "1.7976931348623157e308"};
    struct Result {
        std::uint64_t significand;
        int exponent;
        double deviation;
        bool atLeast;
    };
    const auto results = [&] {
        std::vector<Result> r;
        for (const char *text : texts) {
            const Extended e = parsed(text);
            r.push_back({e.significand(), e.exponent(), e.minus(-20).toDouble(), e.atLeast(-20)});
        }
        return r;
    };
    const std::vector<Result> expected = results();
    const mpfr_exp_t emin = mpfr_get_emin();
    const mpfr_exp_t emax = mpfr_get_emax();
    const struct {
        mpfr_exp_t emin;
        mpfr_exp_t emax;
    } ranges[] = {{-2, 2}, {mpfr_get_emin_min(), mpfr_get_emax_max()}};
    for (const auto &range : ranges) {
        ASSERT_EQ(mpfr_set_emin(range.emin), 0);
        ASSERT_EQ(mpfr_set_emax(range.emax), 0);
        const std::vector<Result> got = results();
        EXPECT_EQ(mpfr_get_emin(), range.emin);
        EXPECT_EQ(mpfr_get_emax(), range.emax);
        mpfr_set_emin(emin);
        mpfr_set_emax(emax);
        for (std::size_t i = 0; i < got.size(); ++i) {
            const std::string where = std::string(texts[i]) + " in [" + std::to_string(range.emin) + ", " +
                                      std::to_string(range.emax) + "]";
            EXPECT_EQ(got[i].significand, expected[i].significand) << where;
            EXPECT_EQ(got[i].exponent, expected[i].exponent) << where;
            EXPECT_EQ(got[i].deviation, expected[i].deviation) << where;
            EXPECT_EQ(got[i].atLeast, expected[i].atLeast) << where;
        }
    }
}

#if LDBL_MANT_DIG == 64
namespace {

long double asLongDouble(const Extended &e)
{
    const long double m = std::ldexp(static_cast<long double>(e.significand()), e.exponent());
    return e.negative() ? -m : m;
}

std::string randomText(std::mt19937_64 &rng)
{
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<int> shape(0, 9);
    const int count = shape(rng) < 8 ? 1 + static_cast<int>(rng() % 30) : 30 + static_cast<int>(rng() % 800);
    std::string digits;
    for (int i = 0; i < count; ++i)
        digits += static_cast<char>('0' + digit(rng));
    const auto point = static_cast<std::size_t>(rng() % static_cast<std::uint64_t>(count + 1));
    std::string text = (rng() & 1) ? "-" : "";
    text += digits.substr(0, point) + "." + digits.substr(point);
    if (text == "." || text == "-.")
        text.insert(text.size() - 1, "0");
    const int kind = shape(rng);
    if (kind < 6)
        text += "e" + std::to_string(static_cast<int>(rng() % 80) - 40);
    else if (kind < 8)
        text += "e" + std::to_string(static_cast<int>(rng() % 620) - 320);
    else
        text += "e" + std::to_string(-4900 - static_cast<int>(rng() % 70));
    return text;
}

} // namespace

// The host's long double has the same format and correctly rounded strtold
// and arithmetic: every result must agree with it bit for bit.
TEST(Extended, MatchesHostExtendedPrecision)
{
    std::mt19937_64 rng(20261216);
    for (int i = 0; i < 6000; ++i) {
        const std::string text = randomText(rng);
        Extended e;
        double unused = 0;
        if (!parseFloat(text, '.', unused))
            continue;
        ASSERT_TRUE(parseExtended(text, '.', e)) << text;
        const long double expected = std::strtold(text.c_str(), nullptr);
        ASSERT_EQ(asLongDouble(e), expected) << text;
        ASSERT_EQ(std::signbit(asLongDouble(e)), std::signbit(expected)) << text;

        for (int t : {0, -60, 5, static_cast<int>(rng() % 4000000000u - 2000000000u)}) {
            volatile long double d = expected - static_cast<long double>(t);
            const double wanted = static_cast<double>(d);
            const double got = e.minus(t).toDouble();
            ASSERT_TRUE(got == wanted || (std::isnan(got) && std::isnan(wanted))) << text << " - " << t;
            ASSERT_EQ(e.atLeast(t), expected >= t) << text << " >= " << t;
        }
    }
}
#endif

#if defined(__x86_64__) || defined(__i386__)
#include <fpu_control.h>

// A library may leave the x87 at double precision or another rounding
// direction: the results must not follow it, and it is left as it was.
TEST(Extended, SameResultsWhateverX87ControlTheCallerLeft)
{
    const char *texts[] = {"-12.34", "-20.37", "0.1", "-60.51", "1e300", "3.6451995318824746025e-4951",
                           "12345678901234567891234", "1.7976931348623157e308"};
    struct Result {
        std::uint64_t significand;
        int exponent;
        double deviation;
        long long quotient;
    };
    const auto results = [&] {
        std::vector<Result> r;
        for (const char *text : texts) {
            const Extended e = parsed(text);
            r.push_back({e.significand(), e.exponent(), e.minus(-20).toDouble(), wholeQuotient(-20.5, 1.0)});
        }
        return r;
    };
    const std::vector<Result> expected = results();
    fpu_control_t saved = 0;
    _FPU_GETCW(saved);
    for (const int control : {_FPU_DOUBLE | _FPU_RC_NEAREST, _FPU_SINGLE | _FPU_RC_UP,
                                        _FPU_EXTENDED | _FPU_RC_DOWN, _FPU_EXTENDED | _FPU_RC_ZERO}) {
        const fpu_control_t cw = static_cast<fpu_control_t>((saved & ~(_FPU_EXTENDED | _FPU_RC_ZERO)) | control);
        _FPU_SETCW(cw);
        const std::vector<Result> got = results();
        fpu_control_t after = 0;
        _FPU_GETCW(after);
        _FPU_SETCW(saved);
        EXPECT_EQ(after, cw);
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].significand, expected[i].significand) << texts[i] << " under " << std::hex << cw;
            EXPECT_EQ(got[i].exponent, expected[i].exponent) << texts[i] << " under " << std::hex << cw;
            EXPECT_EQ(got[i].deviation, expected[i].deviation) << texts[i] << " under " << std::hex << cw;
            EXPECT_EQ(got[i].quotient, expected[i].quotient) << texts[i] << " under " << std::hex << cw;
        }
    }
}
#endif
