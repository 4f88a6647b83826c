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

} // namespace druvin::history
