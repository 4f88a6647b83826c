#include "core/json_text.h"

#include <cstdio>

#include "core/escaped_text.h"

namespace druvin {

void appendJsonString(std::string_view bytes, std::string &out)
{
    out += '"';
    for (const char c : validUtf8(bytes)) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
        } else {
            out += c;
        }
    }
    out += '"';
}

} // namespace druvin
