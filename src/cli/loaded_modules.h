#pragma once
// Writes the PDF certificate and the report workbook through the modules
// druvin-cli loads for them alone (see cmake/loaded_modules.cmake for why).
#include <string>

#include "certificate/certificate.h"
#include "report/report.h"

namespace druvin::cli {

// As writeCertificate; false with `error` saying why when the module cannot
// be loaded either.
bool writeCertificateWithModule(const Table &table, FileReplacement &file, const CertificateOptions &options,
                                std::string &error);

// As writeReport, the same way.
bool writeReportWithModule(const Table &table, FileReplacement &file, const druvin::ReportOptions &options,
                           std::string &error);

} // namespace druvin::cli
