#include "core/escaped_text.h"

namespace druvin {

namespace {

// The length of the valid UTF-8 sequence at `at`, or 0 (RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF).
std::size_t sequenceLength(std::string_view s, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80; // the second byte's range
    unsigned char high = 0xBF;
    if (b < 0x80)
        return 1;
    if (b >= 0xC2 && b <= 0xDF)
        length = 2;
    else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        low = b == 0xE0 ? 0xA0 : 0x80;
        high = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        low = b == 0xF0 ? 0x90 : 0x80;
        high = b == 0xF4 ? 0x8F : 0xBF;
    } else
        return 0;
    if (at + length > s.size() || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
    return length;
}

void appendHex(std::string &out, unsigned char b)
{
    static const char digits[] = "0123456789ABCDEF";
    out += "\\x";
    out += digits[b >> 4];
    out += digits[b & 0xF];
}

// The length of the bidirectional control at `at`, or 0.
std::size_t bidiControlLength(std::string_view s, std::size_t at)
{
    const auto byte = [&](std::size_t i) -> unsigned char { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0; };
    if (byte(at) == 0xD8 && byte(at + 1) == 0x9C)
        return 2; // U+061C
    if (byte(at) != 0xE2)
        return 0;
    const unsigned char second = byte(at + 1), third = byte(at + 2);
    if (second == 0x80 && ((third >= 0x8E && third <= 0x8F) || (third >= 0xAA && third <= 0xAE)))
        return 3; // U+200E, U+200F, U+202A to U+202E
    if (second == 0x81 && third >= 0xA6 && third <= 0xA9)
        return 3; // U+2066 to U+2069
    return 0;
}

std::string withBidiControlsEscaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = bidiControlLength(text, i);
        if (length == 0) {
            out += text[i++];
            continue;
        }
        for (std::size_t end = i + length; i < end; ++i)
            appendHex(out, static_cast<unsigned char>(text[i]));
    }
    return out;
}

} // namespace

std::string shownField(std::string_view bytes)
{
    return withBidiControlsEscaped(escapedField(bytes));
}

std::string shownEscaped(std::string_view escaped)
{
    return withBidiControlsEscaped(escaped);
}

std::string escapedField(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = sequenceLength(bytes, i);
        if (b == '\\')
            out += "\\\\";
        else if (b == '\t')
            out += "\\t";
        else if (b == '\n')
            out += "\\n";
        else if (b == '\r')
            out += "\\r";
        else if (length == 0 || b < 0x20 || b == 0x7F)
            appendHex(out, b);
        else if (b == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) < 0xA0) {
            appendHex(out, b); // C1 controls, which some terminals act on
            appendHex(out, static_cast<unsigned char>(bytes[i + 1]));
        } else
            out.append(bytes.substr(i, length));
        i += length == 0 ? 1 : length;
    }
    return out;
}

std::string validUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = sequenceLength(bytes, i);
        if (length == 0)
            out += "\uFFFD";
        else
            out.append(bytes.substr(i, length));
        i += length == 0 ? 1 : length;
    }
    return out;
}

std::optional<std::string> unescapedField(std::string_view escaped)
{
    const auto hexDigit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(escaped.size());
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] != '\\') {
            out += escaped[i];
            continue;
        }
        if (++i == escaped.size())
            return std::nullopt;
        switch (escaped[i]) {
        case '\\':
            out += '\\';
            break;
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 'x': {
            const int high = i + 2 < escaped.size() ? hexDigit(escaped[i + 1]) : -1;
            const int low = high < 0 ? -1 : hexDigit(escaped[i + 2]);
            if (low < 0)
                return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return out;
}

} // namespace druvin
