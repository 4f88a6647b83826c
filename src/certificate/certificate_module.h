#pragma once
// The certificate as a module loaded at run time: its name and its entry
// point's, and the entry point's type. The module and its loader are built
// together, so C++ types may cross; each carries the build's identity, which
// the loader checks before it calls the entry.
#include <string>

#include "certificate/certificate.h"
#include "core/module_identity.h"

namespace druvin {

constexpr const char *CertificateModuleName = "druvin-certificate.so";
constexpr const char *CertificateEntryPoint = "druvin_write_certificate";
using CertificateEntry = bool (*)(const Table &, FileReplacement &, const CertificateOptions &, std::string &);

inline std::string certificateBuildIdentity()
{
    return moduleBuildIdentity({sizeof(Table), sizeof(FileReplacement), sizeof(CertificateOptions), sizeof(std::string)});
}

} // namespace druvin
