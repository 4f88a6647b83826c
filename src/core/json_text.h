#pragma once
// A text as a JSON string, the one rule of every JSON output.
#include <string>
#include <string_view>

namespace druvin {

// Appends `bytes` as a JSON string: valid UTF-8 as it is, each byte that is
// not as U+FFFD (JSON holds only Unicode), quotes and backslashes escaped,
// and control characters (C0 and DEL) as \u00XX, so a line stays a line.
void appendJsonString(std::string_view bytes, std::string &out);

} // namespace druvin
