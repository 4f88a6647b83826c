#pragma once
// Run ids: random UUIDs in lower-case text.
#include <string>
#include <string_view>

namespace druvin::history {

constexpr std::size_t RunIdLength = 36;

std::string newRunId();

// 8-4-4-4-12 lower-case hexadecimal digits.
bool isRunId(std::string_view text);

} // namespace druvin::history
