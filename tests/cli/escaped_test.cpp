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

// Text for people: no bidirectional control can reorder what is shown
// around it. What is stored (escapedField) keeps them, as the server has.
TEST(EscapedField, TextForPeopleEscapesBidirectionalControls)
{
    const struct {
        std::string in;
        std::string shown;
    } cases[] = {
        {"A\xE2\x80\xAE" "B", "A\\xE2\\x80\\xAEB"},             // U+202E
        {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", // U+202A to U+202D
         "\\xE2\\x80\\xAA\\xE2\\x80\\xAB\\xE2\\x80\\xAC\\xE2\\x80\\xAD"},
        {"\xE2\x81\xA6x\xE2\x81\xA9", "\\xE2\\x81\\xA6x\\xE2\\x81\\xA9"}, // U+2066, U+2069
        {"\xE2\x80\x8E\xE2\x80\x8F", "\\xE2\\x80\\x8E\\xE2\\x80\\x8F"},   // U+200E, U+200F
        {"\xD8\x9C", "\\xD8\\x9C"},                                       // U+061C
        // Their neighbours are no controls.
        {"\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xD8\x9B", "\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xD8\x9B"},
        // Cut short: bytes that are not UTF-8, escaped as ever.
        {"\xE2\x80", "\\xE2\\x80"},
        {"a\\b\t\xE2\x80\xAE", "a\\\\b\\t\\xE2\\x80\\xAE"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(druvin::shownField(c.in), c.shown) << c.in;
        EXPECT_EQ(druvin::shownEscaped(escapedField(c.in)), c.shown) << c.in;
        EXPECT_EQ(druvin::unescapedField(escapedField(c.in)), c.in);
    }
    EXPECT_EQ(escapedField("A\xE2\x80\xAE" "B"), "A\xE2\x80\xAE" "B");
}
