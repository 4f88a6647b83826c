#include "core/numtext.h"

#include "core/cp1251.h"
#include "core/extended.h"
#include "core/protocol.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>

namespace druvin {
namespace {

// Power texts in files already saved were rounded as x = d/1000 to
// hundredths by round(x / 0.01) * 0.01 in x87 extended precision, and must
// stay identical. The quotient's 64-bit rounding decides ties, so it is
// reproduced exactly instead of relying on the host's long double.
int hundredthsByDivision(std::uint16_t raw)
{
    const int d = static_cast<int>(raw) - PowerOffset;
    return static_cast<int>(wholeQuotient(static_cast<double>(d) / 1000.0, 0.01));
}

} // namespace

int powerHundredths(std::uint16_t raw)
{
    // The exact division is most of a block's decoding, and a
    // tester's readings repeat few values: each is worked out once. An entry
    // holds the result plus a bias, so that 0 means not yet known; results
    // lie within -6051..503.
    constexpr int kBias = 1 << 14;
    static std::atomic<std::int16_t> known[1 << 16];
    const int hit = known[raw].load(std::memory_order_relaxed);
    if (hit != 0)
        return hit - kBias;
    const int n = hundredthsByDivision(raw);
    known[raw].store(static_cast<std::int16_t>(n + kBias), std::memory_order_relaxed);
    return n;
}

std::string powerText(std::uint16_t raw, char decimalSeparator)
{
    const int n = powerHundredths(raw);
    if (n > 500)
        return OverRangeText;
    if (n == 0)
        return "0";
    std::string text;
    if (n < 0)
        text += '-';
    const int mag = n < 0 ? -n : n;
    text += std::to_string(mag / 100);
    const int frac = mag % 100;
    if (frac != 0) {
        text += decimalSeparator;
        text += static_cast<char>('0' + frac / 10);
        if (frac % 10 != 0)
            text += static_cast<char>('0' + frac % 10);
    }
    return text;
}

namespace {

// A value within 2^40 of zero that is the double nearest to a whole number
// of hundredths, as most deviations are: written from that number at once.
// The double's step there is below 2^-12, so no other text of at most two
// decimals reads back as it and none of fewer digits does either: this is
// the shortest text, the one the general path would find, in at most 15 digits.
bool formatHundredths(double value, char decimalSeparator, std::string &out)
{
    constexpr double Limit = 1099511627776.0; // 2^40
    // The check needs the quotient rounded once, to double.
    if (FLT_EVAL_METHOD != 0 || !(std::fabs(value) < Limit))
        return false;
    const long long k = std::llround(value * 100);
    if (k == 0 || static_cast<double>(k) / 100 != value)
        return false;
    unsigned long long n = static_cast<unsigned long long>(k < 0 ? -k : k);
    char buf[24];
    char *p = buf + sizeof buf;
    const unsigned fraction = static_cast<unsigned>(n % 100);
    n /= 100;
    if (fraction != 0) {
        if (fraction % 10 != 0)
            *--p = static_cast<char>('0' + fraction % 10);
        *--p = static_cast<char>('0' + fraction / 10);
        *--p = decimalSeparator;
    }
    do {
        *--p = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    if (k < 0)
        *--p = '-';
    out.assign(p, static_cast<std::size_t>(buf + sizeof buf - p));
    return true;
}

} // namespace

std::string formatGeneral(double value, char decimalSeparator)
{
    std::string fast;
    if (formatHundredths(value, decimalSeparator, fast))
        return fast;
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    if (value == 0)
        return "0";
    // The 15 significant digits, rounded from the exact binary value. The
    // shortest text that reads back as the value is that rounding whenever it
    // has at most 15 digits (a normal double is finer than 15 digits, so no
    // other 15-digit text is as near); longer ones, and the coarser subnormal
    // values, are rounded to 15 exactly.
    char buf[40];
    const double magnitude = std::fabs(value);
    auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
    const char *e = std::find(buf, res.ptr, 'e');
    if (e - buf > 16 || magnitude < std::numeric_limits<double>::min()) // d.ddd...: more than 15 digits
        res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, 14);
    e = std::find(buf, res.ptr, 'e');
    // buf: d[.ddd]e[+-]xx
    std::string digits;
    for (const char *p = buf; p != e; ++p) {
        if (*p >= '0' && *p <= '9')
            digits += *p;
    }
    int exp10 = 0;
    const char *x = e + 1;
    if (*x == '+')
        ++x;
    std::from_chars(x, res.ptr, exp10); // reads a '-' itself
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    const int len = static_cast<int>(digits.size());

    std::string text = value < 0 ? "-" : "";
    if (exp10 >= -4 && exp10 < 15) {
        if (exp10 >= 0) {
            if (len <= exp10 + 1) {
                text += digits;
                text.append(static_cast<std::size_t>(exp10 + 1 - len), '0');
            } else {
                text.append(digits, 0, static_cast<std::size_t>(exp10 + 1));
                text += decimalSeparator;
                text.append(digits, static_cast<std::size_t>(exp10 + 1), std::string::npos);
            }
        } else {
            text += '0';
            text += decimalSeparator;
            text.append(static_cast<std::size_t>(-exp10 - 1), '0');
            text += digits;
        }
    } else {
        text += digits[0];
        if (len > 1) {
            text += decimalSeparator;
            text.append(digits, 1, std::string::npos);
        }
        text += 'E';
        if (exp10 < 0)
            text += '-';
        text += std::to_string(exp10 < 0 ? -exp10 : exp10);
    }
    return text;
}

char decimalSeparatorFor(char32_t codePoint)
{
    const int byte = codePoint == 0 ? -1 : cp1251::fromCodePoint(codePoint);
    return byte > 0 ? static_cast<char>(byte) : '.';
}

namespace {

// A decimal number text split into its parts; the value is
// whole.fraction × 10^exp10.
struct DecimalText {
    bool negative = false;
    std::string_view whole;
    std::string_view fraction;
    long long exp10 = 0; // held within ±10^15, far beyond any range

    // Where the first nonzero digit stands: 10^(m-1) <= |value| < 10^m;
    // only meaningful for a nonzero value.
    long long magnitude() const
    {
        std::size_t i = 0;
        while (i < whole.size() && whole[i] == '0')
            ++i;
        if (i < whole.size())
            return static_cast<long long>(whole.size() - i) + exp10;
        std::size_t j = 0;
        while (j < fraction.size() && fraction[j] == '0')
            ++j;
        return exp10 - static_cast<long long>(j);
    }
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Optional blanks, sign, digits, fraction, exponent, blanks.
bool scanDecimal(std::string_view text, char decimalSeparator, DecimalText &out)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && text[i] == ' ')
        ++i;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        out.negative = text[i++] == '-';
    std::size_t start = i;
    while (i < n && isDigit(text[i]))
        ++i;
    out.whole = text.substr(start, i - start);
    if (i < n && text[i] == decimalSeparator) {
        start = ++i;
        while (i < n && isDigit(text[i]))
            ++i;
        out.fraction = text.substr(start, i - start);
    }
    if (out.whole.empty() && out.fraction.empty())
        return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExp = false;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            negativeExp = text[i++] == '-';
        start = i;
        long long e = 0;
        for (; i < n && isDigit(text[i]); ++i) {
            if (e < 1000000000000000LL)
                e = e * 10 + (text[i] - '0');
        }
        if (i == start)
            return false;
        out.exp10 = negativeExp ? -e : e;
    }
    while (i < n && text[i] == ' ')
        ++i;
    return i == n;
}

// What the double conversion gives: false when the value overflows a double.
bool toDouble(const DecimalText &d, double &out)
{
    std::string ascii;
    ascii.reserve(d.whole.size() + d.fraction.size() + 24);
    if (d.negative)
        ascii += '-';
    ascii.append(d.whole);
    if (!d.fraction.empty()) {
        ascii += '.';
        ascii.append(d.fraction);
    }
    if (d.exp10 != 0) {
        ascii += 'e';
        ascii += std::to_string(d.exp10);
    }
    double value = 0;
    const char *first = ascii.data();
    const char *last = first + ascii.size();
    const auto res = std::from_chars(first, last, value);
    if (res.ec == std::errc::result_out_of_range) {
        // Underflow reads as zero, as a spreadsheet or calculator would; overflow fails.
        if (d.magnitude() <= 0) {
            out = d.negative ? -0.0 : 0.0;
            return true;
        }
        return false;
    }
    if (res.ec != std::errc() || res.ptr != last)
        return false;
    out = value;
    return true;
}

} // namespace

bool parseFloat(std::string_view text, char decimalSeparator, double &out)
{
    DecimalText d;
    return scanDecimal(text, decimalSeparator, d) && toDouble(d, out);
}

bool plainNumberText(std::string_view text, char decimalSeparator, std::string &out)
{
    DecimalText d;
    double unused = 0;
    if (!scanDecimal(text, decimalSeparator, d) || !toDouble(d, unused))
        return false;
    std::string_view whole = d.whole;
    while (whole.size() > 1 && whole[0] == '0')
        whole.remove_prefix(1);
    out.clear();
    if (d.negative)
        out += '-';
    if (whole.empty())
        out += '0';
    out.append(whole);
    if (!d.fraction.empty()) {
        out += '.';
        out.append(d.fraction);
    }
    if (d.exp10 != 0)
        out += 'E' + std::to_string(d.exp10);
    return true;
}

bool parseExtended(std::string_view text, char decimalSeparator, Extended &out)
{
    DecimalText d;
    if (!scanDecimal(text, decimalSeparator, d))
        return false;
    // Refused where the double conversion refuses: only near the double's limit.
    double unused = 0;
    if (d.magnitude() >= 308 && !toDouble(d, unused))
        return false;
    return Extended::fromDecimal(d.negative, d.whole, d.fraction, d.exp10, out);
}

bool parseDecimal(std::string_view text, char decimalSeparator, DecimalValue &out)
{
    DecimalText d;
    double value = 0;
    if (!scanDecimal(text, decimalSeparator, d) || !toDouble(d, value))
        return false;
    out = {};
    out.value = value;
    if (value == 0)
        return true;
    out.negative = d.negative;
    out.digits.reserve(d.whole.size() + d.fraction.size());
    out.digits.append(d.whole).append(d.fraction);
    const std::size_t first = out.digits.find_first_not_of('0');
    const std::size_t last = out.digits.find_last_not_of('0');
    out.exp10 = d.exp10 - static_cast<long long>(d.fraction.size()) +
                static_cast<long long>(out.digits.size() - 1 - last);
    out.digits = out.digits.substr(first, last + 1 - first);
    return true;
}

namespace {

bool parseWhole(std::string_view text, bool hexadecimal, int &out)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (hexadecimal && i < n && text[i] == '$') {
        base = 16;
        ++i;
    } else if (hexadecimal && i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i == n)
        return false;
    long long value = 0;
    for (; i < n; ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        value = value * base + digit;
        if (value > 2147483648LL)
            return false;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        return false;
    out = static_cast<int>(value);
    return true;
}

} // namespace

bool parseInt(std::string_view text, int &out)
{
    return parseWhole(text, true, out);
}

bool parseDecimalInt(std::string_view text, int &out)
{
    return parseWhole(text, false, out);
}

std::string floatError(std::string_view text)
{
    return "'" + std::string(text) + "' is not a valid floating point value";
}

std::string intError(std::string_view text)
{
    return "'" + std::string(text) + "' is not a valid integer value";
}

} // namespace druvin
