// A device's USB strings as one field of one line of druvin-cli list.
#include <gtest/gtest.h>

#include "cli/escaped.h"

using druvin::cli::escapedField;

TEST(EscapedField, KeepsTextAndEscapesWhatWouldBreakTheLine)
{
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"FT232R USB UART", "FT232R USB UART"},
        {"", ""},
        {"Тестер ОТ-2", "Тестер ОТ-2"},
        {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
        {"C:\\x41", "C:\\\\x41"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x1B[2J\x7F", "\\x1B[2J\\x7F"},
        // Windows-1251 bytes, a lone continuation byte, a sequence cut short.
        {"\xD2\xE5\xF1\xF2", "\\xD2\\xE5\\xF1\\xF2"},
        {"x\x80y", "x\\x80y"},
        {"\xE2\x82", "\\xE2\\x82"},
        // Overlong forms, a surrogate, beyond U+10FFFF: not UTF-8.
        {"\xC0\xAF", "\\xC0\\xAF"},
        {"\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        // C1 controls (U+009B is a terminal's CSI); U+00A0 and beyond stay.
        {"\xC2\x9B" "1m", "\\xC2\\x9B1m"},
        {"\xC2\xA0\xF0\x9F\x94\x8C", "\xC2\xA0\xF0\x9F\x94\x8C"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(escapedField(c.in), c.out) << c.in;
}
