/*
 * Makes random run ids with libuuid and tells by shape alone whether a text could be one, without
 * looking whether such a run is kept.
 */
#include "history/run_id.h"

#include <uuid/uuid.h>

namespace druvin::history {

std::string newRunId()
{
    uuid_t uuid;
    uuid_generate_random(uuid);
    // One byte beyond the id, for the terminating zero that uuid_unparse_lower writes.
    char text[RunIdLength + 1];
    uuid_unparse_lower(uuid, text);
    return std::string(text, RunIdLength);
}

bool isRunId(std::string_view text)
{
    if (text.size() != RunIdLength)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace druvin::history
