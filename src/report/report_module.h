#pragma once
// The report workbook as a module loaded at run time: its name and its entry
// point's, and the entry point's type. The module and its loader are built
// together, so C++ types may cross; each carries the build's identity, which
// the loader checks before it calls the entry.
#include <string>

#include "core/module_identity.h"
#include "report/report.h"

namespace druvin {

constexpr const char *ReportModuleName = "druvin-report.so";
constexpr const char *ReportEntryPoint = "druvin_write_report";
using ReportEntry = bool (*)(const Table &, FileReplacement &, const ReportOptions &, std::string &);

inline std::string reportBuildIdentity()
{
    return moduleBuildIdentity({sizeof(Table), sizeof(FileReplacement), sizeof(ReportOptions), sizeof(std::string)});
}

} // namespace druvin
