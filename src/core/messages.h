#pragma once
// Texts and limits of the messages the window and druvin-cli share.
#include <cstddef>

namespace druvin {

// A message quoting a huge cell keeps only its first MessageHead and last
// MessageTail characters (a box would take minutes to lay it out).
constexpr std::size_t MessageHead = 700;
constexpr std::size_t MessageTail = 300;

// The verdict texts of a fresh configuration and of druvin-cli grade.
constexpr const char *DefaultFailText = "Брак";
constexpr const char *DefaultPassText = "Норма";

} // namespace druvin
