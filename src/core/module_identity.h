#pragma once
// What a module loaded at run time and the program loading it must share to
// pass C++ types between them: the build (DRUVIN_BUILD_IDENTITY, see
// cmake/loaded_modules.cmake), then what the compiler decides of the types
// that cross: its ABI and their sizes.
#include <cstddef>
#include <initializer_list>
#include <string>

namespace druvin {

// Where every module answers its identity, and how.
constexpr const char *ModuleIdentityPoint = "druvin_module_identity";
using ModuleIdentity = const char *(*)();

inline std::string moduleBuildIdentity(std::initializer_list<std::size_t> crossingSizes)
{
    std::string identity = std::string(DRUVIN_BUILD_IDENTITY) + " (abi " + std::to_string(__GXX_ABI_VERSION) + "/" +
                           std::to_string(_GLIBCXX_USE_CXX11_ABI) + ", sizes ";
    const char *separator = "";
    for (const std::size_t size : crossingSizes) {
        identity += separator + std::to_string(size);
        separator = "/";
    }
    return identity + ")";
}

} // namespace druvin
