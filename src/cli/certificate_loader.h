#pragma once
// Writes the PDF certificate through the module druvin-cli loads for it
// alone (see src/certificate/CMakeLists.txt for why it is a module).
#include <string>

#include "certificate/certificate.h"

namespace druvin::cli {

// As writeCertificate; false with `error` saying why when the module cannot
// be loaded either.
bool writeCertificateWithModule(const Table &table, FileReplacement &file, const CertificateOptions &options,
                                std::string &error);

} // namespace druvin::cli
