#pragma once
// The certificate as a module loaded at run time: its name and its entry
// point's, and the entry point's type. The module and its loader are built
// together, so C++ types may cross.
#include <string>

#include "certificate/certificate.h"

namespace druvin {

constexpr const char *CertificateModuleName = "druvin-certificate.so";
constexpr const char *CertificateEntryPoint = "druvin_write_certificate";
using CertificateEntry = bool (*)(const Table &, FileReplacement &, const CertificateOptions &, std::string &);

} // namespace druvin
