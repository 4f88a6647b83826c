#pragma once
// Reads a locale name and writes a date as Qt's QLocale does, from the table
// make_locale_table takes from Qt's data, so druvin-cli needs no Qt.
#include <string>
#include <string_view>

#include "system/locale_table.h"

namespace druvin::system {

// The facts QLocale(name) has: "ru_RU.UTF-8", "de_DE@euro", "sr-Latn-RS",
// "C"; a name Qt cannot read gives the C locale's.
const LocaleFacts &localeFacts(std::string_view name);

// The date in the facts' short date pattern, with the locale's digits (UTF-8).
std::string formatShortDate(const LocaleFacts &facts, int year, int month, int day);

// The locale name QLocale::system() uses for a category ("LC_NUMERIC",
// "LC_TIME"): LC_ALL, else the category's own variable, else LANG, the first
// that is set and not empty; else "C".
std::string environmentLocale(const char *category);

} // namespace druvin::system
