#pragma once
// Qt's locale data as far as the programs read it, written at build time by
// make_locale_table (see there for how names are keyed).
#include <cstddef>

namespace druvin::system {

struct LocaleFacts {
    char32_t decimalPoint;
    const char *shortDate;         // in Qt's pattern letters, UTF-8
    char32_t zeroDigit;            // digits are written from this one up
    const char *const *monthNames; // the 12 abbreviations, when shortDate names months
};

// A spelling of a language or territory code and Qt's canonical code for it.
struct LocaleCode {
    const char *spelling;
    const char *canonical;
};

// "lang", "lang_Script", "lang_TERR" or "lang_Script_TERR", sorted bytewise.
struct LocaleKey {
    const char *name;
    int facts; // index into kLocaleFacts
};

// Entry 0 is the C locale: the facts of a name Qt does not know.
extern const LocaleFacts kLocaleFacts[];
extern const std::size_t kLocaleFactsCount;
extern const LocaleCode kLanguageCodes[]; // sorted by spelling
extern const std::size_t kLanguageCodesCount;
extern const LocaleCode kScriptCodes[]; // sorted; "" for any script
extern const std::size_t kScriptCodesCount;
extern const LocaleCode kTerritoryCodes[]; // sorted by spelling
extern const std::size_t kTerritoryCodesCount;
extern const LocaleKey kLocaleKeys[];
extern const std::size_t kLocaleKeysCount;

} // namespace druvin::system
