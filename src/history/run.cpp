#include "history/run.h"

namespace druvin::history {

const char *sourceText(Source source)
{
    return source == Source::Window ? "window" : "cli";
}

std::optional<Source> sourceFrom(const std::string &text)
{
    if (text == "cli")
        return Source::Cli;
    if (text == "window")
        return Source::Window;
    return std::nullopt;
}

std::string boundedFreeText(std::string text)
{
    if (text.size() <= MaxFreeTextBytes)
        return text;
    std::size_t cut = MaxFreeTextBytes;
    // Back over continuation bytes to the start of the character cut.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    return text;
}

} // namespace druvin::history
