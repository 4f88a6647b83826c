#pragma once
// Number texts of the table: the power text of a raw tester value, the
// general 15-digit format, and parsing back with the user's separator.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/extended.h"

namespace druvin {

// Hundredths of a dBm for a raw value (64-bit-significand steps, ties to
// even), so texts match those in files already saved; exact on every
// processor.
int powerHundredths(std::uint16_t raw);

// The power text of a reading above the tester's range.
constexpr const char *OverRangeText = ">5";

// Column 3 text for a raw value: OverRangeText above 5 dBm, else the value in hundredths.
std::string powerText(std::uint16_t raw, char decimalSeparator);

// General number format: at most 15 significant digits, no trailing zeros,
// fixed for zero and for 1e-4 <= |v| < 1e15, else scientific like 1.5E-5.
std::string formatGeneral(double value, char decimalSeparator);

// The separator the number texts use for a locale's decimal separator (a
// code point, 0 for none): its Windows-1251 byte, or a point when it has none.
char decimalSeparatorFor(char32_t codePoint);

// Decimal number with the given separator: optional blanks, sign, digits,
// fraction, exponent. False when the text is not such a number.
bool parseFloat(std::string_view text, char decimalSeparator, double &out);

// The same texts as parseFloat, converted with a 64-bit significand.
bool parseExtended(std::string_view text, char decimalSeparator, Extended &out);

// A text parseFloat reads, in the plain form JSON and C use (sign only when
// negative, '.' as separator, no blanks, no needless leading zeros), with the
// text's own digits. False when parseFloat would refuse it.
bool plainNumberText(std::string_view text, char decimalSeparator, std::string &out);

// The exact value of a text parseFloat reads: ±digits × 10^exp10, the
// digits without leading or trailing zeros, none for zero (also for a value
// so small that parseFloat reads it as zero).
struct DecimalValue {
    bool negative = false;
    std::string digits;
    long long exp10 = 0;
    double value = 0; // as parseFloat reads it
};
// False when parseFloat would refuse the text.
bool parseDecimal(std::string_view text, char decimalSeparator, DecimalValue &out);

// Whole number in 32-bit range, optional leading blanks and sign; decimal,
// or hexadecimal after "$" or "0x" as the settings have always allowed.
bool parseInt(std::string_view text, int &out);

// The same without the hexadecimal forms.
bool parseDecimalInt(std::string_view text, int &out);

// The conversion error texts, with the offending text in place of %s.
std::string floatError(std::string_view text);
std::string intError(std::string_view text);

} // namespace druvin
