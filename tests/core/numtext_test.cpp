#include "core/numtext.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace druvin;

namespace {

struct PowerCase {
    int raw;
    const char *text; // with a point
};

// The tester's documented examples, ties included.
const PowerCase kPowerCases[] = {
    {0, "-60.51"},     {5, "-60.51"},   {15, "-60.49"},  {5855, "-54.66"}, {33245, "-27.26"}, {47860, "-12.65"},
    {47865, "-12.64"}, {59510, "-1"},   {60005, "-0.5"}, {60410, "-0.1"},  {60505, "0"},      {60510, "0"},
    {60515, "0"},      {60520, "0.01"}, {60625, "0.12"}, {60635, "0.12"},  {62345, "1.83"},   {65510, "5"},
    {65515, "5"},      {65516, ">5"},   {65535, ">5"},
};

std::string withComma(std::string s)
{
    for (char &c : s)
        if (c == '.')
            c = ',';
    return s;
}

} // namespace

TEST(PowerText, WorkedExamplesWithPointAndComma)
{
    for (const PowerCase &c : kPowerCases) {
        const auto raw = static_cast<std::uint16_t>(c.raw);
        EXPECT_EQ(powerText(raw, '.'), c.text) << "raw " << c.raw;
        EXPECT_EQ(powerText(raw, ','), withComma(c.text)) << "raw " << c.raw;
    }
}

#if LDBL_MANT_DIG == 64
// Where long double is the 64-bit-significand format, the extended-precision
// computation the texts must match can be run directly: the integer method must agree everywhere.
TEST(PowerText, IntegerMethodMatchesExtendedPrecisionForEveryRawValue)
{
    const long double f = 0.01;
    for (int raw = 0; raw <= 65535; ++raw) {
        const double x = static_cast<double>(raw - 60510) / 1000.0;
        volatile long double q = static_cast<long double>(x) / f;
        const long double n = std::nearbyintl(q);
        ASSERT_EQ(powerHundredths(static_cast<std::uint16_t>(raw)), static_cast<int>(n)) << "raw " << raw;
    }
}
#endif

TEST(PowerText, NeverNegativeZeroAndAtMostTwoDecimals)
{
    for (int raw = 0; raw <= 65535; ++raw) {
        const std::string t = powerText(static_cast<std::uint16_t>(raw), '.');
        ASSERT_NE(t, "-0");
        const auto dot = t.find('.');
        if (dot != std::string::npos) {
            ASSERT_LE(t.size() - dot - 1, 2u) << t;
            ASSERT_NE(t.back(), '0') << t;
        }
    }
}

TEST(GeneralFormat, FixedAndScientific)
{
    const struct {
        double v;
        const char *text;
    } cases[] = {
        {7.66, "7.66"},
        {-12.34 - -20, "7.66"},
        {0.0, "0"},
        {-0.0, "0"},
        {-8.5, "-8.5"},
        {0.1 + 0.2, "0.3"},
        {100, "100"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {-0.000012345, "-1.2345E-5"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {1.5e20, "1.5E20"},
        {2.0 / 3.0, "0.666666666666667"},
        {-65.0, "-65"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(formatGeneral(c.v, '.'), c.text) << c.v;
        EXPECT_EQ(formatGeneral(c.v, ','), withComma(c.text)) << c.v;
    }
}

TEST(ParseFloat, AcceptsOnlyTheGivenSeparator)
{
    const struct {
        const char *text;
        char sep;
        bool ok;
        double value;
    } cases[] = {
        {"-12.65", '.', true, -12.65}, {"-12,65", ',', true, -12.65}, {"-12.65", ',', false, 0},
        {"-12,65", '.', false, 0},     {" 5 ", '.', true, 5},         {"+3", '.', true, 3},
        {"1E3", '.', true, 1000},      {"2,5e-1", ',', true, 0.25},   {".5", '.', true, 0.5},
        {"5.", '.', true, 5},          {"", '.', false, 0},           {".", '.', false, 0},
        {">5", '.', false, 0},         {"1e", '.', false, 0},         {"inf", '.', false, 0},
        {"nan", '.', false, 0},        {"0x10", '.', false, 0},       {"1 000", '.', false, 0},
        {"1e999", '.', false, 0},
    };
    for (const auto &c : cases) {
        double v = -1;
        EXPECT_EQ(parseFloat(c.text, c.sep, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
}

TEST(ParseInt, WholeNumbersOnly)
{
    const struct {
        const char *text;
        bool ok;
        int value;
    } cases[] = {
        {"5", true, 5},    {"-60", true, -60}, {" -20", true, -20},
        {"+7", true, 7},   {"$10", true, 16},  {"2147483647", true, 2147483647},
        {"", false, 0},    {"-", false, 0},    {"5 ", false, 0},
        {"5.0", false, 0}, {"abc", false, 0},  {"2147483648", false, 0},
    };
    for (const auto &c : cases) {
        int v = -1;
        EXPECT_EQ(parseInt(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(ParseInt, DecimalFormRefusesHexadecimal)
{
    const struct {
        const char *text;
        bool hex;     // what parseInt says
        bool decimal; // what parseDecimalInt says
        int value;
    } cases[] = {
        {"1550", true, true, 1550},  {"01550", true, true, 1550}, {" +1550", true, true, 1550},
        {"-0", true, true, 0},       {"0x60E", true, false, 1550}, {"$60E", true, false, 1550},
        {"0X60e", true, false, 1550}, {"1550 ", false, false, 0},  {"-2147483648", true, true, -2147483647 - 1},
    };
    for (const auto &c : cases) {
        int v = -1;
        EXPECT_EQ(parseInt(c.text, v), c.hex) << c.text;
        if (c.hex) {
            EXPECT_EQ(v, c.value) << c.text;
        }
        v = -1;
        EXPECT_EQ(parseDecimalInt(c.text, v), c.decimal) << c.text;
        if (c.decimal) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(ParseDecimal, ExactDigitsAndPowerOfTen)
{
    const struct {
        const char *text;
        char sep;
        bool ok;
        bool negative;
        const char *digits;
        long long exp10;
    } cases[] = {
        {"-21.99", '.', true, true, "2199", -2},   {"-22,00", ',', true, true, "22", 0},
        {" 0012.3400e1 ", '.', true, false, "1234", -1}, {"1500", '.', true, false, "15", 2},
        {"-0.0", '.', true, false, "", 0},         {"1e-400", '.', true, false, "", 0},
        {"1.7e308", '.', true, false, "17", 307},  {"4.9e-324", '.', true, false, "49", -325},
        {"1e999", '.', false, false, "", 0},       {"1,5", '.', false, false, "", 0},
        {".5", '.', true, false, "5", -1},
    };
    for (const auto &c : cases) {
        DecimalValue d;
        EXPECT_EQ(parseDecimal(c.text, c.sep, d), c.ok) << c.text;
        if (!c.ok)
            continue;
        EXPECT_EQ(d.negative, c.negative) << c.text;
        EXPECT_EQ(d.digits, c.digits) << c.text;
        EXPECT_EQ(d.exp10, c.exp10) << c.text;
        double v = 0;
        ASSERT_TRUE(parseFloat(c.text, c.sep, v));
        EXPECT_EQ(d.value, v) << c.text;
    }
}

TEST(ConversionErrors, Texts)
{
    EXPECT_EQ(floatError("abc"), "'abc' is not a valid floating point value");
    EXPECT_EQ(intError(""), "'' is not a valid integer value");
}

namespace {

// The 15-digit text as the C library's exact "%.14e" gives it, shaped as the
// general format shapes it: the oracle for the format's own digit finding.
std::string generalByPrintf(double v)
{
    if (v == 0)
        return "0";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(v));
    std::string digits;
    const char *p = buf;
    for (; *p != 'e'; ++p)
        if (*p != '.')
            digits += *p;
    const int exp10 = std::atoi(p + 1);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    const int len = static_cast<int>(digits.size());
    std::string text = v < 0 ? "-" : "";
    if (exp10 >= 15 || exp10 < -4) {
        text += digits.substr(0, 1) + (len > 1 ? "." + digits.substr(1) : "") + "E" + std::to_string(exp10);
    } else if (exp10 < 0) {
        text += "0." + std::string(static_cast<std::size_t>(-exp10 - 1), '0') + digits;
    } else if (len <= exp10 + 1) {
        text += digits + std::string(static_cast<std::size_t>(exp10 + 1 - len), '0');
    } else {
        text += digits.substr(0, static_cast<std::size_t>(exp10 + 1)) + "." +
                digits.substr(static_cast<std::size_t>(exp10 + 1));
    }
    return text;
}

} // namespace

// Every deviation grading can produce (every power text against every
// threshold), ties and carries at the 15th digit, and doubles of every exponent.
TEST(GeneralFormat, SameTextsAsExactFifteenDigitRounding)
{
    std::uint64_t seed = 20261216;
    std::vector<double> values = {
        0.999999999999999944,
        0.99999999999999995,
        9.99999999999999e14,
        999999999999999.5,
        1e15 - 1,
        0.00009999999999999995,
        0.000099999999999999,
        123456789012345.5,
        1.0000000000000002,
        5e-324,
        1.7976931348623157e308,
        2.5e-5,
        0.30000000000000004,
    };
    for (int raw = 0; raw <= 65535; ++raw) {
        double p = 0;
        const std::string text = powerText(static_cast<std::uint16_t>(raw), '.');
        if (text == ">5" || !parseFloat(text, '.', p))
            continue;
        for (int t : {-70, -60, -45, -30, -20, -7, -1, 0, 3, 20})
            values.push_back(static_cast<double>(static_cast<long double>(p) - t));
    }
    // Whole hundredths and their neighbours, up to and past 2^40, and halves of a hundredth.
    std::vector<double> hundredths = {0.01, 0.05, 0.1, 0.99, 1, 1.01, 9.99, 10, 99.99, 100.01, 0.005, 0.015, 1.005,
                                      1099511627775.99, 1099511627776, 1099511627776.01, 999999999999.99,
                                      9999999999999.99, 17592186044415.99, 140737488355.27};
    for (int i = 0; i < 100000; ++i) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        const int digits = 1 + static_cast<int>((seed >> 33) % 15);
        hundredths.push_back(static_cast<double>((seed >> 11) % static_cast<std::uint64_t>(std::pow(10, digits))) /
                             100);
    }
    for (double h : hundredths)
        for (double v : {h, std::nextafter(h, 0.0), std::nextafter(h, HUGE_VAL)})
            values.push_back(v);
    std::uint64_t bits = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < 200000; ++i) {
        bits ^= bits << 13;
        bits ^= bits >> 7;
        bits ^= bits << 17;
        double v = 0;
        std::memcpy(&v, &bits, sizeof v);
        if (std::isfinite(v))
            values.push_back(v);
    }
    for (double v : values) {
        ASSERT_EQ(formatGeneral(v, '.'), generalByPrintf(v)) << std::hexfloat << v;
        ASSERT_EQ(formatGeneral(-v, '.'), generalByPrintf(-v)) << std::hexfloat << v;
    }
}
