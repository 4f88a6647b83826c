#pragma once
// What the user's locale says about numbers and dates, read the same way by
// the window and by druvin-cli, so both write the same files and reports.
// QLocale reads LC_ALL, LC_NUMERIC and LANG itself, so this follows the
// user's settings even where the C library has no such locale installed.
#include <string>

namespace druvin::system {

// The decimal separator the number texts use (see decimalSeparatorFor).
char decimalSeparator();
// Today's date in the locale's short format (UTF-8).
std::string shortDate();

} // namespace druvin::system
