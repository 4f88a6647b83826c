// Runs at build time: writes, from Qt's own locale data, the facts the window
// and druvin-cli read from the user's locale (decimal point, short date), so
// that a program without Qt says exactly what QLocale::system() would.
// Usage: make_locale_table OUTPUT.cpp
//
// Names are keyed by their parts in Qt's canonical spelling: language, then
// script, then territory ("sr", "sr_Latn", "sr_ME", "uz_Arab_AF"). A key is
// written only where Qt's answer differs from the one the shorter keys give
// (see localeFacts in locale_lookup.cpp), so the table stays small.
#include <QDate>
#include <QLocale>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct Facts {
    std::u32string decimalPoint;
    std::string shortDate;
    std::u32string zeroDigit;
    std::vector<std::string> months; // only when the pattern names months

    bool operator<(const Facts &o) const
    {
        return std::tie(decimalPoint, shortDate, zeroDigit, months) <
               std::tie(o.decimalPoint, o.shortDate, o.zeroDigit, o.months);
    }
    bool operator==(const Facts &o) const { return !(*this < o) && !(o < *this); }
    bool operator!=(const Facts &o) const { return !(*this == o); }
};

[[noreturn]] void fail(const std::string &why)
{
    std::fprintf(stderr, "make_locale_table: %s\n", why.c_str());
    std::exit(1);
}

// The pattern letters the formatter in locale_lookup.cpp knows. A Qt whose
// data uses others stops the build here instead of writing wrong dates.
bool namesMonths(const QString &pattern, const QString &name)
{
    bool months = false;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        if (c == u'\'') {
            const qsizetype end = pattern.indexOf(u'\'', i + 1);
            if (end < 0)
                fail("unterminated quote in the short date of " + name.toStdString());
            i = end + 1;
            continue;
        }
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern[i + run] == c)
            ++run;
        const bool known = (c == u'd' && run <= 2) || (c == u'M' && run <= 3) || (c == u'y' && (run == 2 || run == 4));
        if (!known && (c == u'd' || c == u'M' || c == u'y' || c == u'h' || c == u'H' || c == u'm' || c == u's' ||
                       c == u'z' || c == u'a' || c == u'A' || c == u't'))
            fail("short date " + pattern.toStdString() + " of " + name.toStdString() +
                 " uses a field this table lacks");
        months = months || (c == u'M' && run == 3);
        i += run;
    }
    return months;
}

Facts factsOf(const QString &name)
{
    const QLocale locale(name);
    Facts facts;
    facts.decimalPoint = locale.decimalPoint().toStdU32String();
    const QString pattern = locale.dateFormat(QLocale::ShortFormat);
    facts.shortDate = pattern.toStdString();
    facts.zeroDigit = locale.zeroDigit().toStdU32String();
    if (facts.decimalPoint.size() != 1 || facts.zeroDigit.size() != 1)
        fail("the decimal point or zero of " + name.toStdString() + " is not one character");
    if (namesMonths(pattern, name)) {
        // As the date is written: through the same call, one month at a time.
        for (int m = 1; m <= 12; ++m)
            facts.months.push_back(locale.toString(QDate(2001, m, 1), QStringLiteral("MMM")).toStdString());
    }
    return facts;
}

std::string literal(const std::string &bytes)
{
    std::string out = "\"";
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\' || c == '?' || c < 0x20 || c >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\%03o", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Qt's codes of every language with data of its own, script and territory.
struct Codes {
    std::vector<QString> languages, scripts, territories;
};

Codes knownCodes()
{
    Codes codes;
    for (int l = QLocale::C + 1; l <= QLocale::LastLanguage; ++l) {
        const QString code = QLocale::languageToCode(QLocale::Language(l));
        // A language without data of its own behaves as no language (C).
        if (!code.isEmpty() && QLocale(code).language() != QLocale::C)
            codes.languages.push_back(code);
    }
    for (int s = QLocale::AnyScript + 1; s <= QLocale::LastScript; ++s)
        if (const QString code = QLocale::scriptToCode(QLocale::Script(s)); !code.isEmpty())
            codes.scripts.push_back(code);
    for (int t = QLocale::AnyTerritory + 1; t <= QLocale::LastTerritory; ++t)
        if (const QString code = QLocale::territoryToCode(QLocale::Territory(t)); !code.isEmpty())
            codes.territories.push_back(code);
    return codes;
}

// Calls `use` with every word of `length` of the `letters`, in order.
template <typename Use> void spell(int length, const char *letters, Use &&use)
{
    std::string code(static_cast<std::size_t>(length), ' ');
    const int n = static_cast<int>(std::strlen(letters));
    long total = 1;
    for (int i = 0; i < length; ++i)
        total *= n;
    for (long k = 0; k < total; ++k) {
        long rest = k;
        for (int i = length - 1; i >= 0; --i, rest /= n)
            code[static_cast<std::size_t>(i)] = letters[rest % n];
        use(code);
    }
}

// Every spelling Qt accepts for a language, to its canonical code.
std::map<std::string, std::string> languageSpellings()
{
    std::map<std::string, std::string> codes;
    for (int length : {2, 3})
        spell(length, "abcdefghijklmnopqrstuvwxyz", [&](const std::string &code) {
            const QLocale::Language l = QLocale::codeToLanguage(QString::fromStdString(code));
            if (l != QLocale::AnyLanguage && l != QLocale::C) {
                const QString canonical = QLocale::languageToCode(l);
                if (QLocale(canonical).language() != QLocale::C)
                    codes[code] = canonical.toStdString();
            }
        });
    return codes;
}

// Every spelling Qt accepts for a territory, to its canonical code.
std::map<std::string, std::string> territorySpellings()
{
    std::map<std::string, std::string> codes;
    const auto add = [&](const std::string &code) {
        const QLocale::Territory t = QLocale::codeToTerritory(QString::fromStdString(code));
        if (t != QLocale::AnyTerritory)
            codes[code] = QLocale::territoryToCode(t).toStdString();
    };
    spell(2, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", add);
    spell(3, "0123456789", add);
    return codes;
}

// Each distinct set of facts once, numbered in the order first met.
class FactTable {
public:
    int indexOf(const Facts &facts)
    {
        const auto [it, added] = index_.emplace(facts, static_cast<int>(list_.size()));
        if (added)
            list_.push_back(&it->first);
        return it->second;
    }
    const std::vector<const Facts *> &list() const { return list_; }

private:
    std::map<Facts, int> index_;
    std::vector<const Facts *> list_;
};

// The keys of one language whose facts differ from what their shorter keys give.
void addLanguageKeys(const QString &lang, const Codes &codes, FactTable &facts, std::map<std::string, int> &keys)
{
    const Facts base = factsOf(lang);
    keys[lang.toStdString()] = facts.indexOf(base);
    std::map<QString, Facts> withTerritory, withScript;
    for (const QString &t : codes.territories) {
        const Facts f = factsOf(lang + u'_' + t);
        withTerritory[t] = f;
        if (f != base)
            keys[(lang + u'_' + t).toStdString()] = facts.indexOf(f);
    }
    std::set<QString> ownScripts;
    for (const QLocale &l :
         QLocale::matchingLocales(QLocale::codeToLanguage(lang), QLocale::AnyScript, QLocale::AnyTerritory))
        ownScripts.insert(QLocale::scriptToCode(l.script()));
    for (const QString &s : codes.scripts) {
        const Facts f = factsOf(lang + u'_' + s);
        withScript[s] = f;
        if (f != base) {
            keys[(lang + u'_' + s).toStdString()] = facts.indexOf(f);
            ownScripts.insert(s);
        }
    }
    for (const QString &s : ownScripts) {
        if (s.isEmpty())
            continue;
        for (const QString &t : codes.territories) {
            const Facts f = factsOf(lang + u'_' + s + u'_' + t);
            // What the lookup gives without this key.
            const Facts &shorter = withScript[s] != base ? withScript[s] : withTerritory[t];
            if (f != shorter)
                keys[(lang + u'_' + s + u'_' + t).toStdString()] = facts.indexOf(f);
        }
    }
}

void writeFacts(std::FILE *out, const std::vector<const Facts *> &factList)
{
    for (std::size_t i = 0; i < factList.size(); ++i) {
        if (factList[i]->months.empty())
            continue;
        std::fprintf(out, "static const char *const months%zu[12] = {", i);
        for (const std::string &m : factList[i]->months)
            std::fprintf(out, "%s, ", literal(m).c_str());
        std::fprintf(out, "};\n");
    }
    std::fprintf(out, "\nconst LocaleFacts kLocaleFacts[] = {\n");
    for (std::size_t i = 0; i < factList.size(); ++i) {
        const Facts &f = *factList[i];
        std::fprintf(out, "    {0x%X, %s, 0x%X, ", static_cast<unsigned>(f.decimalPoint[0]),
                     literal(f.shortDate).c_str(), static_cast<unsigned>(f.zeroDigit[0]));
        if (f.months.empty())
            std::fprintf(out, "nullptr},\n");
        else
            std::fprintf(out, "months%zu},\n", i);
    }
    std::fprintf(out, "};\nconst std::size_t kLocaleFactsCount = %zu;\n\n", factList.size());
}

void writeCodes(std::FILE *out, const char *name, const std::map<std::string, std::string> &codes)
{
    std::fprintf(out, "const LocaleCode %s[] = {\n", name);
    for (const auto &[code, canonical] : codes)
        std::fprintf(out, "    {\"%s\", \"%s\"},\n", code.c_str(), canonical.c_str());
    std::fprintf(out, "};\nconst std::size_t %sCount = %zu;\n\n", name, codes.size());
}

void writeKeys(std::FILE *out, const std::map<std::string, int> &keys)
{
    std::fprintf(out, "const LocaleKey kLocaleKeys[] = {\n");
    for (const auto &[key, index] : keys)
        std::fprintf(out, "    {\"%s\", %d},\n", key.c_str(), index);
    std::fprintf(out, "};\nconst std::size_t kLocaleKeysCount = %zu;\n\n", keys.size());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        fail("usage: make_locale_table OUTPUT.cpp");

    const Codes codes = knownCodes();
    const std::map<std::string, std::string> languageCodes = languageSpellings();
    const std::map<std::string, std::string> territoryCodes = territorySpellings();
    FactTable facts;
    facts.indexOf(factsOf(QStringLiteral("C"))); // entry 0: no usable name
    std::map<std::string, int> keys;
    for (const QString &lang : codes.languages)
        addLanguageKeys(lang, codes, facts, keys);

    std::FILE *out = std::fopen(argv[1], "w");
    if (!out)
        fail(std::string("cannot write ") + argv[1]);
    std::fprintf(out, "// Written by make_locale_table from Qt %s; not to be edited.\n", qVersion());
    std::fprintf(out, "#include \"system/locale_table.h\"\n\nnamespace druvin::system {\n\n");
    writeFacts(out, facts.list());
    writeCodes(out, "kLanguageCodes", languageCodes);
    // Scripts are known by their exact spelling. Qt also takes ISO 15924's
    // "Zzzz" (unknown script) as a script, meaning any.
    std::map<std::string, std::string> scriptCodes{{"Zzzz", ""}};
    for (const QString &s : codes.scripts)
        scriptCodes[s.toStdString()] = s.toStdString();
    writeCodes(out, "kScriptCodes", scriptCodes);
    writeCodes(out, "kTerritoryCodes", territoryCodes);
    writeKeys(out, keys);
    std::fprintf(out, "} // namespace druvin::system\n");
    if (std::fclose(out) != 0)
        fail(std::string("cannot write ") + argv[1]);
    return 0;
}
