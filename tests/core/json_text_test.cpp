#include "core/json_text.h"

#include <gtest/gtest.h>

#include <string>

using namespace druvin;

// Every JSON output writes its texts through this one rule: what a JSON
// reader must be able to read back, whatever bytes a cell or a name holds.
TEST(JsonText, EscapesWhatJsonCannotHoldAndKeepsTheRest)
{
    using namespace std::string_literals;
    const struct {
        std::string bytes, json;
    } cases[] = {
        {"", "\"\""},
        {"Брак 1550 нм", "\"Брак 1550 нм\""},
        {"a\"b\\c/", "\"a\\\"b\\\\c/\""},
        {"\t\n\r\x1B"s, "\"\\u0009\\u000a\\u000d\\u001b\""},
        {"nul\0end"s, "\"nul\\u0000end\""},
        {"del\x7F", "\"del\\u007f\""},
        // Not UTF-8: a Windows-1251 byte, a cut sequence, an overlong slash.
        {"\xC1\xF0\xE0\xEA", "\"\uFFFD\uFFFD\uFFFD\uFFFD\""},
        {"\xD0", "\"\uFFFD\""},
        {"\xC0\xAF", "\"\uFFFD\uFFFD\""},
    };
    for (const auto &c : cases) {
        std::string out = "[";
        appendJsonString(c.bytes, out);
        EXPECT_EQ(out, "[" + c.json) << c.json;
    }
}
