#include "commands.h"

namespace druvin::cli {

void runList(const Invocation &)
{
    throw Failure{"list: the device link is not built yet"};
}

void runDownload(const Invocation &)
{
    throw Failure{"download: the device link is not built yet"};
}

} // namespace druvin::cli
