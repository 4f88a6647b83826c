// The table-driven locale reading must say what Qt says: for every spelling
// of every language and territory, for scripts, for odd and broken names, for
// every day of a year, and for the environment as QLocale::system() reads it.
#include <QDate>
#include <QLocale>
#include <QString>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "system/locale_lookup.h"
#include "system/system_locale.h"

// Checks the locale lookup against Qt itself: both sides get the same input and their texts are
// compared, so no expected values are written down here. byQt and byUs reduce a locale name to the
// same three strings, and Mismatches compares them, counts the differences and reports at the end
// of a test. The names come from the lookup's own code tables, a fixed list and a seeded
// generator. The environment test instead changes this process's variables and compares with a
// helper program that qtSystem starts under the same ones, so it has to put the variables back
// afterwards.
extern char **environ;

namespace {

using namespace druvin::system;

// Decimal points are single code points but not always single bytes: the Arabic one, U+066B,
// becomes the two bytes D9 AB.
std::string utf8(char32_t c)
{
    return QString::fromUcs4(&c, 1).toStdString();
}

// Two dates tell every pattern apart: one-digit day, month and short year,
// then two-digit ones.
struct Written {
    // With the pattern d.M.yy the early date reads 3.2.09, with dd.MM.yyyy 03.02.2009. Day and
    // month differ in both dates, so a swapped order shows too.
    std::string decimalPoint, early, late;
    bool operator==(const Written &o) const
    {
        return decimalPoint == o.decimalPoint && early == o.early && late == o.late;
    }
};

Written byQt(const std::string &name)
{
    const QLocale qt(QString::fromStdString(name));
    return {QString(qt.decimalPoint()).toStdString(),
            qt.toString(QDate(2009, 2, 3), QLocale::ShortFormat).toStdString(),
            qt.toString(QDate(2026, 12, 16), QLocale::ShortFormat).toStdString()};
}

Written byUs(const std::string &name)
{
    const LocaleFacts &facts = localeFacts(name);
    return {utf8(facts.decimalPoint), formatShortDate(facts, 2009, 2, 3), formatShortDate(facts, 2026, 12, 16)};
}

// Compares many names and lists the first few that differ.
class Mismatches {
public:
    void check(const std::string &name)
    {
        ++checked_;
        const Written qt = byQt(name), us = byUs(name);
        if (qt == us)
            return;
        // The count goes on past 15 while the list stops there, so a broad failure still gives a
        // readable message with the true total.
        if (++count_ <= 15)
            list_ += "  \"" + name + "\": Qt " + qt.decimalPoint + " " + qt.early + " " + qt.late + ", ours " +
                     us.decimalPoint + " " + us.early + " " + us.late + "\n";
    }
    ::testing::AssertionResult none() const
    {
        // Having checked nothing counts as a failure; otherwise an empty code table would let a
        // test pass without one comparison.
        if (count_ == 0 && checked_ > 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << count_ << " of " << checked_ << " names differ:\n" << list_;
    }

private:
    long checked_ = 0, count_ = 0;
    std::string list_;
};

// Several spellings may share a canonical code; the set keeps one of each, so the script test
// doesn't repeat a language.
std::set<std::string> canonicalLanguages()
{
    std::set<std::string> codes;
    for (std::size_t i = 0; i < kLanguageCodesCount; ++i)
        codes.insert(kLanguageCodes[i].canonical);
    return codes;
}

TEST(LocaleLookup, EverySpellingOfLanguageAndTerritoryReadsAsQtReadsIt)
{
    static const char *const kSuffixes[] = {"", ".UTF-8", "@euro", ".ISO-8859-1@x", "_POSIX"};
    Mismatches differ;
    // Runs on across languages instead of starting again at 0, so a territory doesn't meet the
    // same separator and suffix under every language.
    int turn = 0;
    for (std::size_t l = 0; l < kLanguageCodesCount; ++l) {
        std::string lang = kLanguageCodes[l].spelling;
        // Every fifth language goes in capitals, and below every seventh territory in small
        // letters, to check that case is treated as Qt treats it.
        if (l % 5 == 0)
            lang = QString::fromStdString(lang).toUpper().toStdString();
        differ.check(lang);
        for (std::size_t t = 0; t < kTerritoryCodesCount; ++t) {
            std::string territory = kTerritoryCodes[t].spelling;
            if (t % 7 == 0)
                territory = QString::fromStdString(territory).toLower().toStdString();
            const char separator = (turn % 3 == 0) ? '-' : '_';
            // The separator repeats after 3 turns and the suffix after 5, so 15 turns in a row
            // cover all 15 pairs: turn 0 joins with '-' and adds nothing, turn 4 joins with '_'
            // and adds "_POSIX". The counter moves on only here, after the separator was picked
            // from the same value.
            differ.check(lang + separator + territory + kSuffixes[turn++ % 5]);
        }
    }
    EXPECT_TRUE(differ.none());
}

TEST(LocaleLookup, ScriptsReadAsQtReadsThem)
{
    Mismatches differ;
    std::vector<std::string> territories;
    for (std::size_t t = 0; t < kTerritoryCodesCount; ++t)
        territories.push_back(kTerritoryCodes[t].spelling);
    // Shared by all languages and scripts, so the few territories tried with a foreign script move
    // on round the list: the first three, then the next three.
    std::size_t turn = 0;
    for (const std::string &lang : canonicalLanguages()) {
        std::set<std::string> own;
        // Qt's list of locales for the language tells which scripts it has data for; Serbian, for
        // one, yields both Cyrl and Latn.
        for (const QLocale &l : QLocale::matchingLocales(QLocale::codeToLanguage(QString::fromStdString(lang)),
                                                         QLocale::AnyScript, QLocale::AnyTerritory))
            own.insert(QLocale::scriptToCode(l.script()).toStdString());
        for (std::size_t s = 0; s < kScriptCodesCount; ++s) {
            const std::string script = kScriptCodes[s].spelling;
            differ.check(lang + "_" + script);
            // Every territory with the language's own scripts, a few with the others.
            if (own.count(script)) {
                for (const std::string &t : territories)
                    differ.check(lang + "_" + script + "_" + t);
            } else {
                for (int k = 0; k < 3; ++k)
                    differ.check(lang + "_" + script + "_" + territories[turn++ % territories.size()]);
            }
        }
    }
    EXPECT_TRUE(differ.none());
}

TEST(LocaleLookup, OddAndBrokenNamesReadAsQtReadsThem)
{
    Mismatches differ;
    // Covers the C and POSIX names, unknown and retired codes, wrong case, empty or extra fields,
    // stray spaces, numeric territories, misplaced scripts, and codeset and modifier endings in
    // either order.
    for (const char *name : {"",
                             "C",
                             "POSIX",
                             "C.UTF-8",
                             "C.utf8",
                             "en",
                             "xx",
                             "xx_YY",
                             "und",
                             "und_RU",
                             "und_Cyrl_RU",
                             "ru-RU",
                             "RU_ru",
                             "Ru_RU",
                             "ru_RU_foo",
                             "ru__RU",
                             "_RU",
                             "ru_",
                             "ru.",
                             "ru@x",
                             "ru.UTF-8",
                             "ru_UTF",
                             " ru_RU",
                             "ru_RU ",
                             "r",
                             "russian",
                             "ru1_RU",
                             "12_RU",
                             "ru_RUS",
                             "ru_643",
                             "es_419",
                             "es_484",
                             "en_001",
                             "en_150",
                             "ru_foo_UA",
                             "ru_X_UA",
                             "ru_Xx_UA",
                             "ru_UA_Cyrl",
                             "ru_cyrl_ua",
                             "ru_CYRL_UA",
                             "ru_Zzzz_UA",
                             "ru_Zyyy_UA",
                             "ru_ZZ",
                             "sr_RS@latin",
                             "sr_Latn_RS",
                             "sr_Latn",
                             "sh",
                             "iw_IL",
                             "no_NO",
                             "in",
                             "ji",
                             "mo",
                             "tl",
                             "zh_Hant",
                             "zh_Hans_TW",
                             "zh_Hant_CN",
                             "zh_HK_Hant",
                             "de.DE",
                             "de_DE@euro.x",
                             "ru_UA.x_CH",
                             "ru UA",
                             "ru,UA",
                             "ar_EG",
                             "fa_IR",
                             "ca_ES@valencia",
                             "de_AT.utf8@euro"})
        differ.check(name);
    // Names pieced together from parts of every kind.
    static const char *const kParts[] = {"ru",  "RU", "uz", "Arab", "Latn", "Cyrl",  "Zzzz", "AF", "UZ", "419",
                                         "001", "sr", "ME", "deu",  "x",    "UTF-8", "1996", "",   " ",  "é"};
    // The underscore stands three times among six, so about half the joins use the usual
    // separator.
    static const char *const kSeparators[] = {"_", "-", ".", "@", "_", "_"};
    // A fixed seed makes a failing name come up again on the next run of the same build.
    std::mt19937 random(16);
    for (int i = 0; i < 20000; ++i) {
        std::string name = kParts[random() % std::size(kParts)];
        // Adds none to three further parts, so a name has one to four. The empty part gives
        // doubled or trailing separators, as in "ru__UZ".
        for (int n = static_cast<int>(random() % 4); n > 0; --n)
            name += std::string(kSeparators[random() % std::size(kSeparators)]) + kParts[random() % std::size(kParts)];
        differ.check(name);
    }
    EXPECT_TRUE(differ.none());
}

TEST(LocaleLookup, EveryPatternWritesEveryDayAsQtDoes)
{
    std::vector<QDate> days;
    // Runs through the 365 days of 2026, which covers each day and month number with one digit and
    // with two.
    for (QDate d(2026, 1, 1); d.year() == 2026; d = d.addDays(1))
        days.push_back(d);
    // Years whose last two digits are easily miswritten: 2000 and 2100 must shorten to 00 and 2001
    // to 01 where a pattern has a short year, and 9999 is the last year of four digits.
    for (int year : {1999, 2000, 2001, 2099, 2100, 9999})
        days.push_back(QDate(year, 10, 1));
    std::set<int> seen;
    int mismatches = 0;
    // C is put in by hand because no key leads to its entry.
    std::vector<std::string> names = {"C"};
    // Many keys can share one entry of facts. insert() reports true only for an entry not met
    // before, so the first key to reach it stands for the rest and no pattern is tried twice.
    for (std::size_t k = 0; k < kLocaleKeysCount; ++k)
        if (seen.insert(kLocaleKeys[k].facts).second)
            names.push_back(kLocaleKeys[k].name);
    for (const std::string &name : names) {
        const QLocale qt(QString::fromStdString(name));
        for (const QDate &d : days) {
            const std::string expected = qt.toString(d, QLocale::ShortFormat).toStdString();
            const std::string ours = formatShortDate(localeFacts(name), d.year(), d.month(), d.day());
            // The counter is reached only when the texts differ, and only the first 15 differences
            // are printed.
            if (expected != ours && ++mismatches <= 15)
                ADD_FAILURE() << name << " " << d.toString(Qt::ISODate).toStdString() << ": Qt " << expected
                              << ", ours " << ours;
        }
    }
    EXPECT_EQ(mismatches, 0);
    // The added one is C. If an entry had no key, the loop above would never have tried its
    // pattern, and this comparison would tell.
    EXPECT_EQ(seen.size() + 1, kLocaleFactsCount) << "every entry but C is reached by a key";
}

// Quotes as Qt reads them, though no locale's short date uses them so yet.
TEST(LocaleLookup, QuotedTextAsQtWritesIt)
{
    const QDate day(2026, 3, 7);
    // Two quotes in a row stand for one quote, inside quoted text as well as outside: for 7 March
    // the first pattern gives "7 o'clock 3" and the second "'7'". Letters between quotes are not
    // replaced, and the fourth pattern leaves its quote open.
    for (const char *pattern : {"d 'o''clock' M", "''d''", "'dd' d 'MM'", "yy 'unterminated d", "'' yyyy ''"}) {
        const LocaleFacts facts{U'.', pattern, U'0', nullptr};
        EXPECT_EQ(formatShortDate(facts, 2026, 3, 7),
                  QLocale::c().toString(day, QString::fromUtf8(pattern)).toStdString())
            << pattern;
    }
}

// Runs QLocale::system() in a process of its own under the given variables.
std::string qtSystem(const std::vector<std::string> &variables)
{
    // The child gets this list instead of the present environment, so locale settings from outside
    // can't reach it. Leak detection is off because under AddressSanitizer a leak report would end
    // the helper with a nonzero status, which counts as failure below.
    std::vector<std::string> env = {"ASAN_OPTIONS=detect_leaks=0", "PATH=/usr/bin:/bin"};
    if (const char *tz = std::getenv("TZ"))
        env.push_back(std::string("TZ=") + tz);
    env.insert(env.end(), variables.begin(), variables.end());
    // envp points into the strings of env, so env has to be complete before this and must not
    // change until the spawn.
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The helper's standard output becomes the writing end of the pipe.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    char program[] = QT_SYSTEM_LOCALE;
    char *argv[] = {program, nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // This process has to give up its own writing end before it reads, or read would never report
    // the end of the output and the loop would hang.
    close(fds[1]);
    std::string out;
    char buffer[256];
    // Reading goes before waitpid: a helper that filled the pipe would block and never exit if
    // nobody emptied it.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    // The spawn result is tested first, since there is no child to wait for when it failed. The
    // text returned then can't equal a real answer, so the caller's comparison fails and shows it.
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "qt_system_locale failed";
    return out;
}

TEST(SystemLocale, TheEnvironmentIsReadAsQLocaleSystemReadsIt)
{
    static const char *const kVariables[] = {"LC_ALL",   "LC_NUMERIC", "LC_TIME", "LC_MESSAGES",
                                             "LC_CTYPE", "LANG",       "LANGUAGE"};
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"LANG=ru_RU.UTF-8"},
        {"LANG=ru_RU.UTF-8", "LC_NUMERIC=en_US.UTF-8"},
        {"LANG=ru_RU.UTF-8", "LC_TIME=en_US.UTF-8"},
        {"LANG=en_US", "LC_ALL=de_DE"},
        {"LC_ALL=de_DE", "LC_NUMERIC=en_US", "LC_TIME=en_US"},
        {"LC_ALL=", "LANG=de_DE"},
        {"LANG=", "LC_NUMERIC=de_DE"},
        {"LC_TIME=ar_EG"},
        {"LANGUAGE=de", "LANG=en_US"},
        {"LC_MESSAGES=de_DE", "LC_CTYPE=ru_RU", "LANG=en_US"},
        {"LANG=POSIX"},
        {"LANG=sr_RS@latin"},
        {"LC_ALL=fa_IR.UTF-8", "LANG=ru_RU"},
    };
    std::vector<std::pair<std::string, std::string>> saved;
    for (const char *v : kVariables)
        if (const char *value = std::getenv(v))
            saved.emplace_back(v, value);
    for (const auto &variables : cases) {
        std::string label;
        // Each case starts with all seven variables unset, so nothing from the previous case or
        // the caller's shell remains.
        for (const char *v : kVariables)
            unsetenv(v);
        for (const std::string &assignment : variables) {
            // "LC_ALL=" splits into the name and an empty value, so the variable is set but empty,
            // which differs from being unset.
            const std::size_t eq = assignment.find('=');
            setenv(assignment.substr(0, eq).c_str(), assignment.substr(eq + 1).c_str(), 1);
            label += assignment + " ";
        }
        // Laid out for comparison with the helper's whole output: the decimal point and the short
        // date, each ending in a newline.
        const std::string ours =
            utf8(localeFacts(environmentLocale("LC_NUMERIC")).decimalPoint) + "\n" + shortDate() + "\n";
        EXPECT_EQ(ours, qtSystem(variables)) << label;
    }
    // Clearing comes first because saved holds only the variables that were set at the start; the
    // others must end up unset, not left from the last case.
    for (const char *v : kVariables)
        unsetenv(v);
    for (const auto &[name, value] : saved)
        setenv(name.c_str(), value.c_str(), 1);
}

} // namespace
