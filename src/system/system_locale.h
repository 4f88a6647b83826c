#pragma once
// What the user's locale says about numbers and dates, read the same way by
// the window and by druvin-cli, so both write the same files and reports.
// The answers are QLocale::system()'s, from Qt's data taken at build time
// (locale_lookup.h): druvin-cli starts without loading Qt, and the user's
// settings are followed even where the C library lacks the locale.
#include <ctime>
#include <string>

namespace druvin::system {

// The decimal separator the number texts use (see decimalSeparatorFor).
char decimalSeparator();
// Today's date in the locale's short format (UTF-8).
std::string shortDate();
// The date of `day` (its year, month and day) in that format.
std::string shortDate(const std::tm &day);

} // namespace druvin::system
