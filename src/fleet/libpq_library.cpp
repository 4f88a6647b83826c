#include "fleet/libpq_library.h"

#include <dlfcn.h>

#include <string>

#include "fleet/error.h"

namespace druvin::fleet {

namespace {

// The soname the build was made against (libpq5): its interface has stayed
// compatible since PostgreSQL 8.
constexpr const char *kLibpqName = "libpq.so.5";

struct Loaded {
    Libpq functions;
    std::string failure; // empty when every function was found
};

Loaded load()
{
    Loaded loaded;
    // Kept loaded: the process ends soon after the command.
    void *library = ::dlopen(kLibpqName, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char *reason = ::dlerror();
        loaded.failure = std::string("cannot load ") + kLibpqName + ": " + (reason ? reason : "unknown reason");
        return loaded;
    }
#define DRUVIN_LIBPQ_FIND(name)                                                                                     \
    loaded.functions.name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name));                           \
    if (!loaded.functions.name && loaded.failure.empty())                                                          \
        loaded.failure = std::string("cannot load ") + kLibpqName + ": it lacks " #name;
    DRUVIN_LIBPQ_FUNCTIONS(DRUVIN_LIBPQ_FIND)
#undef DRUVIN_LIBPQ_FIND
    return loaded;
}

} // namespace

const Libpq &libpq()
{
    static const Loaded loaded = load();
    if (!loaded.failure.empty())
        throw FleetError(FleetError::Kind::Unreachable, loaded.failure);
    return loaded.functions;
}

} // namespace druvin::fleet
