/*
 * Finds the facts of a locale name in sorted constant tables and writes dates from them. The name
 * is split into language, script and territory, the parts become canonical codes, and keys joined
 * from these codes are tried until the key table has one; its index picks the facts. A name that
 * leads to no key ends at entry 0, the C locale. The environment is read anew at each call and
 * nothing is cached.
 */
#include "system/locale_lookup.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/cp1251.h"

namespace druvin::system {

namespace {

// Binary search, so the entries must be sorted bytewise by the field that is compared. An empty
// table or a missing name gives null.
template <typename Entry>
const Entry *find(const Entry *entries, std::size_t count, const std::string &name, const char *Entry::*field)
{
    const Entry *end = entries + count;
    const Entry *it = std::lower_bound(entries, end, name,
                                       [&](const Entry &e, const std::string &n) { return n.compare(e.*field) > 0; });
    return it != end && name == it->*field ? it : nullptr;
}

// Null means an unknown spelling, while "" is a known one that stands for no particular code.
const char *canonical(const LocaleCode *codes, std::size_t count, const std::string &spelling)
{
    const LocaleCode *code = find(codes, count, spelling, &LocaleCode::spelling);
    return code ? code->canonical : nullptr;
}

bool isAsciiLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Qt's reading of a name: language, then a script or a territory, then (after
// a script) a territory, each part ending at any of "_-.@"; the first part
// that is empty or not made of ASCII letters and digits ends the name.
struct NameParts {
    std::string language, script, territory;
};

// Fails only without a language of two or three characters, as for "C" or an empty name. A bad
// later part just ends the reading, and the parts before it stay. "ru_RU.UTF-8" gives ru and RU;
// the rest is not looked at.
bool splitName(std::string_view name, NameParts &parts)
{
    enum { Language, Script, Territory, Done } state = Language;
    while (!name.empty() && state != Done) {
        const std::size_t end = std::min(name.find_first_of("_-.@"), name.size());
        const std::string tag(name.substr(0, end));
        if (tag.empty() || !std::all_of(tag.begin(), tag.end(), isAsciiLetterOrDigit))
            break;
        const bool separated = end < name.size();
        name.remove_prefix(separated ? end + 1 : end);
        switch (state) {
        case Language:
            if (tag.size() != 2 && tag.size() != 3)
                return false;
            parts.language = tag;
            state = separated ? Script : Done;
            break;
        case Script:
            // Matched by exact spelling: in "sr_latn_RS" the part "latn" is no script, so it is
            // taken as the territory and RS is never read.
            if (canonical(kScriptCodes, kScriptCodesCount, tag)) {
                parts.script = tag;
                state = separated ? Territory : Done;
                break;
            }
            [[fallthrough]]; // not a script: a territory
        case Territory:
            parts.territory = tag;
            state = Done;
            break;
        case Done:
            break;
        }
    }
    return state != Language;
}

std::string lowered(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string uppered(std::string text)
{
    for (char &c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The width is a minimum: 7 at width 2 gives 07, and 12 at width 1 stays 12. The value must not be
// negative, as every character is shifted as a digit.
void appendNumber(std::string &out, int value, int width, char32_t zero)
{
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width)
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    for (char d : digits)
        cp1251::appendUtf8(out, zero + static_cast<char32_t>(d - '0'));
}

} // namespace

const LocaleFacts &localeFacts(std::string_view name)
{
    NameParts parts;
    if (!splitName(name, parts))
        return kLocaleFacts[0];
    const char *language = canonical(kLanguageCodes, kLanguageCodesCount, lowered(parts.language));
    if (!language)
        return kLocaleFacts[0];
    // Not null, since splitName keeps a script only after this same lookup has found it. No script
    // and "Zzzz" both give "", and so no key with a script.
    const char *script = parts.script.empty() ? "" : canonical(kScriptCodes, kScriptCodesCount, parts.script);
    const char *territory = canonical(kTerritoryCodes, kTerritoryCodesCount, uppered(parts.territory));
    // Longest first. The table holds a longer key only where Qt's answer
    // differs from the one the shorter keys give.
    const std::string lang = language;
    const std::string withScript = *script ? lang + '_' + script : std::string();
    std::vector<std::string> keys;
    // For "sr-Latn-ME" the order is sr_Latn_ME, sr_Latn, sr_ME, sr. Script goes before territory
    // because make_locale_table leaves out keys on that same order.
    if (!withScript.empty() && territory)
        keys.push_back(withScript + '_' + territory);
    if (!withScript.empty())
        keys.push_back(withScript);
    if (territory)
        keys.push_back(lang + '_' + territory);
    keys.push_back(lang);
    for (const std::string &key : keys)
        if (const LocaleKey *found = find(kLocaleKeys, kLocaleKeysCount, key, &LocaleKey::name))
            return kLocaleFacts[found->facts];
    return kLocaleFacts[0];
}

// The month must be 1 to 12, as it indexes monthNames, which is set only for patterns with MMM.
// With dd.MM.yy, 1 March 2026 becomes 01.03.26 in ASCII digits.
std::string formatShortDate(const LocaleFacts &facts, int year, int month, int day)
{
    std::string out;
    const std::string_view pattern = facts.shortDate;
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        if (c == '\'') {
            // Quoted text as it stands; '', inside quotes or out, is one quote.
            std::size_t j = i + 1;
            if (j < pattern.size() && pattern[j] == '\'') {
                out += '\'';
                i = j + 1;
                continue;
            }
            for (; j < pattern.size(); ++j) {
                if (pattern[j] != '\'') {
                    out += pattern[j];
                } else if (j + 1 < pattern.size() && pattern[j + 1] == '\'') {
                    out += '\'';
                    ++j;
                } else {
                    break;
                }
            }
            // Steps past the closing quote; without one, i lands beyond the pattern and the loop
            // ends.
            i = j + 1;
            continue;
        }
        std::size_t run = 1;
        while (i + run < pattern.size() && pattern[i + run] == c)
            ++run;
        if (c == 'd')
            appendNumber(out, day, static_cast<int>(run), facts.zeroDigit);
        else if (c == 'M' && run == 3)
            out += facts.monthNames[month - 1];
        else if (c == 'M')
            appendNumber(out, month, static_cast<int>(run), facts.zeroDigit);
        else if (c == 'y' && run == 2)
            appendNumber(out, year % 100, 2, facts.zeroDigit);
        else if (c == 'y')
            appendNumber(out, year, 4, facts.zeroDigit);
        else
            out.append(pattern.substr(i, run));
        i += run;
    }
    return out;
}

std::string environmentLocale(const char *category)
{
    for (const char *variable : {"LC_ALL", category, "LANG"}) {
        const char *value = std::getenv(variable);
        if (value && *value)
            return value;
    }
    return "C";
}

} // namespace druvin::system
