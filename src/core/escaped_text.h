#pragma once
// A text from outside (a device's USB strings, a record file's cells) as it
// may go to a terminal: nothing in it can act on the terminal.
#include <optional>
#include <string>
#include <string_view>

namespace druvin {

// Valid UTF-8 as it is, except: backslash as \\, tab, line feed and
// carriage return as \t, \n and \r, and every other control character
// (C0, DEL, C1) and every byte that is not part of valid UTF-8 as \xNN.
std::string escapedField(std::string_view bytes);

// The form of a text shown to people (lists, summaries, messages):
// escapedField's, with the bidirectional controls (U+061C, U+200E, U+200F,
// U+202A to U+202E, U+2066 to U+2069) also as \xNN, each of their bytes, so
// that no text can reorder what is shown around it. Not a storage form:
// what escapedField wrote is stored, and shown through shownEscaped.
std::string shownField(std::string_view bytes);

// A text escapedField wrote, in the form shownField gives its bytes.
std::string shownEscaped(std::string_view escaped);

// The bytes escapedField was given; none for a text it cannot have written.
std::optional<std::string> unescapedField(std::string_view escaped);

// The bytes as they are where they are valid UTF-8; each byte that is not,
// U+FFFD: for a name printed where an escape would read as part of it.
std::string validUtf8(std::string_view bytes);

} // namespace druvin
