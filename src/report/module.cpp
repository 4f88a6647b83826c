// The entry points druvin-cli looks up when it loads this module.
#include "report/report.h"
#include "report/report_module.h"

// The string is static so that the returned pointer stays valid after the call, while the module
// is loaded.
extern "C" __attribute__((visibility("default"))) const char *druvin_module_identity()
{
    static const std::string identity = druvin::reportBuildIdentity();
    return identity.c_str();
}

// The name must match ReportEntryPoint and the parameters ReportEntry: a lookup by name cannot
// check types.
extern "C" __attribute__((visibility("default"))) bool druvin_write_report(const druvin::Table &table,
                                                                           druvin::FileReplacement &file,
                                                                           const druvin::ReportOptions &options,
                                                                           std::string &error)
{
    return druvin::writeReport(table, file, options, error);
}
