#pragma once
// Windows-1251 <-> Unicode. Cells and file lines are Windows-1251 byte
// strings; conversion happens only where text meets the screen or a report.
#include <string>
#include <string_view>

namespace druvin::cp1251 {

// Code point of a byte; 0x98 has none and yields U+FFFD.
char32_t toCodePoint(unsigned char byte);

// Windows-1251 bytes to UTF-8 (0x98 shows as U+FFFD).
std::string toUtf8(std::string_view bytes);

// Appends one code point in UTF-8.
void appendUtf8(std::string &out, char32_t cp);

// Byte for a code point, or -1 when Windows-1251 cannot hold it.
int fromCodePoint(char32_t cp);

// The byte a code point stands for in a text shown with toUtf8: as
// fromCodePoint, and U+FFFD is 0x98 again, so shown texts keep their bytes.
int fromShownCodePoint(char32_t cp);

// UTF-8 to Windows-1251. Returns false (and leaves `out` partly filled) when
// the text holds a character Windows-1251 cannot hold or is not valid UTF-8;
// `bad` then gets that character (UTF-8) if non-null.
bool fromUtf8(std::string_view utf8, std::string &out, std::string *bad = nullptr);

// As fromUtf8, for a text shown with toUtf8 and perhaps edited since: each
// code point converts with fromShownCodePoint.
bool fromShownUtf8(std::string_view utf8, std::string &out);

// Convenience for literals known to be representable.
std::string fromUtf8OrDie(std::string_view utf8);

} // namespace druvin::cp1251
