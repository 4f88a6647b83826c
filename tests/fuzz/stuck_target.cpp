// A fuzz target that never returns, for the replay's time bound to catch.
#include <cstddef>
#include <cstdint>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *, std::size_t)
{
    for (;;)
        ::pause();
}
