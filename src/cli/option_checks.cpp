/*
 * Builds the validators that CLI11 runs on option values, and reads the threshold texts after
 * parsing. A validator answers with an empty string to accept and with the reason to refuse. It
 * receives the value by reference, so some also replace it with the converted form that the
 * command then sees. They do so only after their last check, which leaves a refused value as the
 * user typed it.
 */
#include "cli/option_checks.h"

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "core/cp1251.h"
#include "core/escaped_text.h"
#include "core/numtext.h"

namespace druvin::cli {

const char *const EmptyRefused = "needs a value, not an empty one";

CLI::Validator refusing(const CLI::Validator &check, const std::string &why)
{
    return CLI::Validator(
        [check, why](std::string &value) {
            // Copied first because `check` may rewrite the value it is given; the message must
            // quote the original. The check's own wording is dropped, and only whether it is empty
            // matters.
            const std::string given = value;
            return check(value).empty() ? std::string() : "'" + given + "' " + why;
        },
        "");
}

CLI::Validator plainNumber()
{
    return CLI::Validator(
        [](std::string &text) {
            std::string plain;
            if (!plainNumberText(text, '.', plain))
                return std::string("not a number");
            text = plain;
            return std::string();
        },
        "");
}

CLI::Validator utf8Text()
{
    return CLI::Validator(
        [](std::string &text) {
            // validUtf8 replaces bytes that are not UTF-8, so a text that comes back unchanged was
            // valid.
            return validUtf8(text) == text ? std::string() : "'" + text + "' is not valid UTF-8";
        },
        "");
}

CLI::Validator nonEmpty()
{
    return CLI::Validator([](std::string &text) { return text.empty() ? EmptyRefused : std::string(); }, "");
}

CLI::Validator verdictText()
{
    return CLI::Validator(
        [](std::string &text) {
            std::string converted;
            std::string bad;
            // `bad` tells the two failures apart: it holds the character that has no Windows-1251
            // form, or stays empty when the input is not UTF-8 at all.
            if (!cp1251::fromUtf8(text, converted, &bad))
                return bad.empty() ? "'" + text + "' is not valid UTF-8"
                                   : "'" + bad + "' cannot be written in Windows-1251";
            // Line breaks and Ctrl-Z would split the cell across lines of
            // the record file.
            if (converted.find_first_of("\r\n\x1A") != std::string::npos)
                return std::string("the text must be a single line");
            text = converted;
            return std::string();
        },
        "");
}

CLI::Validator separatorByte()
{
    return CLI::Validator(
        [](std::string &text) {
            std::string byte;
            // Length is judged after conversion: a Cyrillic letter is two bytes in UTF-8 but one
            // here, while an empty value gives none and is refused.
            if (!cp1251::fromUtf8(text, byte) || byte.size() != 1)
                return "'" + text + "' is not one Windows-1251 character";
            // Unsigned, since a byte from 0x80 up could be negative as a char and would then be
            // refused as a control character.
            const unsigned char c = static_cast<unsigned char>(byte[0]);
            // These would make a number text ambiguous or could not stand in a
            // line; '>' starts the over-range mark ">5", which would then read as 0.5.
            if (c <= ' ' || c == 0x7F || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == 'e' || c == 'E' ||
                c == '>')
                return "'" + text + "' cannot separate decimals";
            text = byte;
            return std::string();
        },
        "");
}

// Starts from a fresh set, so nothing from an earlier call remains. The first bad text throws,
// leaving those before it already added.
void readThresholds(const std::vector<std::string> &texts, Thresholds &thresholds)
{
    thresholds = Thresholds();
    for (const std::string &text : texts) {
        std::string error;
        if (!thresholds.add(text, error))
            throw UsageError{"--threshold: " + error};
    }
}

} // namespace druvin::cli
