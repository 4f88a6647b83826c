#pragma once
// The certificate as a module loaded at run time: its name and its entry
// point's, and the entry point's type. The module and its loader are built
// together, so C++ types may cross; each carries the build's identity, which
// the loader checks before it calls the entry.
#include <string>

#include "certificate/certificate.h"

namespace druvin {

constexpr const char *CertificateModuleName = "druvin-certificate.so";
constexpr const char *CertificateEntryPoint = "druvin_write_certificate";
using CertificateEntry = bool (*)(const Table &, FileReplacement &, const CertificateOptions &, std::string &);

constexpr const char *CertificateIdentityPoint = "druvin_certificate_identity";
using CertificateIdentity = const char *(*)();

// The version and build (see src/certificate/CMakeLists.txt), then what the
// compiler decides of the types that cross: its ABI and their sizes.
inline std::string certificateBuildIdentity()
{
    return std::string(DRUVIN_BUILD_IDENTITY) + " (abi " + std::to_string(__GXX_ABI_VERSION) + "/" +
           std::to_string(_GLIBCXX_USE_CXX11_ABI) + ", sizes " + std::to_string(sizeof(Table)) + "/" +
           std::to_string(sizeof(FileReplacement)) + "/" + std::to_string(sizeof(CertificateOptions)) + "/" +
           std::to_string(sizeof(std::string)) + ")";
}

} // namespace druvin
