#include "core/extended.h"

#include <string>

// What both ways of computing share: reading a decimal text down to an
// integer and a power of ten.
namespace druvin {
namespace {

// Below 10^-4952 a value is under half the smallest step and rounds to zero;
// above 10^4933 it exceeds the range. Deciding these from the text spares
// the conversion powers of ten of any size.
constexpr long long MinMagnitude = -4952;
constexpr long long MaxMagnitude = 4933;

} // namespace

bool Extended::fromDecimal(bool negative, std::string_view whole, std::string_view fraction, long long exp10,
                           Extended &out)
{
    const std::size_t total = whole.size() + fraction.size();
    auto digit = [&](std::size_t i) { return i < whole.size() ? whole[i] : fraction[i - whole.size()]; };
    std::size_t first = 0;
    while (first < total && digit(first) == '0')
        ++first;
    if (first == total) {
        out = Extended(negative, 0, 0);
        return true;
    }
    std::size_t last = total - 1;
    while (digit(last) == '0')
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
    const long long scale = wholeCount - 1 - static_cast<long long>(last) + exp10;

    // A tester's texts: up to 19 digits, at most 19 places off the point.
    constexpr long long ShortDigits = 19;
    if (static_cast<long long>(last - first) < ShortDigits && scale >= -ShortDigits && scale <= ShortDigits) {
        std::uint64_t n = 0;
        for (std::size_t i = first; i <= last; ++i)
            n = n * 10 + static_cast<std::uint64_t>(digit(i) - '0');
        out = fromShort(n, scale);
    } else {
        // The digits as an integer with a decimal exponent: without a decimal
        // point the locale's cannot change the reading.
        std::string text;
        text.reserve(last - first + 24);
        for (std::size_t i = first; i <= last; ++i)
            text += digit(i);
        text += 'e';
        text += std::to_string(scale);
        if (!fromDigitsText(text.c_str(), out))
            return false;
    }
    out.negative_ = negative; // the digits were read without their sign
    return true;
}

} // namespace druvin
