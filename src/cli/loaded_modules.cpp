#include "cli/loaded_modules.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <vector>

#include "certificate/certificate_module.h"
#include "report/report_module.h"

namespace druvin::cli {

namespace {

// The folder of the program's own file; empty, with `why`, when its path
// cannot be read (a hidden /proc). Never the working folder: a module there
// is anybody's.
std::string programFolder(std::string &why)
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        why = std::string("/proc/self/exe: ") + (n < 0 ? std::strerror(errno) : "empty");
        return {};
    }
    const std::string exe(path, static_cast<std::size_t>(n));
    const std::size_t slash = exe.rfind('/');
    if (exe[0] != '/' || slash == std::string::npos) {
        why = "/proc/self/exe: not an absolute path";
        return {};
    }
    return slash == 0 ? "/" : exe.substr(0, slash);
}

std::string dlFailure(const std::string &fallback)
{
    const char *reason = ::dlerror();
    return reason ? reason : fallback;
}

// The address of `entryPoint` in the module `name`, checked to be of this
// program's build (`ownIdentity`, which the module answers too); null with
// `error` saying why.
void *loadEntry(const char *name, const std::string &ownIdentity, const char *entryPoint, std::string &error)
{
    // A built program finds its modules beside it, an installed one in the
    // folder it was installed with; both paths are absolute, so dlopen never
    // searches LD_LIBRARY_PATH or the working folder.
    std::string unreadable;
    const std::string own = programFolder(unreadable);
    std::vector<std::string> folders;
    if (!own.empty())
        folders.push_back(own);
    if (own != DRUVIN_MODULE_FULL_DIR)
        folders.push_back(DRUVIN_MODULE_FULL_DIR);

    for (const std::string &folder : folders) {
        const std::string candidate = folder + (folder == "/" ? "" : "/") + name;
        if (::access(candidate.c_str(), F_OK) != 0)
            continue;
        // Kept loaded: the process ends soon after the output.
        void *module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            error = dlFailure(candidate);
            return nullptr;
        }
        const auto identity = reinterpret_cast<ModuleIdentity>(::dlsym(module, ModuleIdentityPoint));
        const std::string its = identity ? identity() : "none";
        if (its != ownIdentity) {
            error = "the module " + candidate + " is of build " + its + ", druvin-cli of build " + ownIdentity +
                    "; install the two together";
            return nullptr;
        }
        void *entry = ::dlsym(module, entryPoint);
        if (!entry)
            error = dlFailure(candidate);
        return entry;
    }
    error = std::string("its module ") + name + " is not installed: looked in ";
    for (std::size_t i = 0; i < folders.size(); ++i)
        error += (i == 0 ? "" : " and ") + folders[i];
    if (!unreadable.empty())
        error += ", not beside the program, whose own path cannot be read (" + unreadable + ")";
    return nullptr;
}

// The same as an `Entry`, `error` naming the output (`what`) it was for.
template <typename Entry>
Entry typedEntry(const char *name, const std::string &ownIdentity, const char *entryPoint, const char *what,
                 std::string &error)
{
    const auto entry = reinterpret_cast<Entry>(loadEntry(name, ownIdentity, entryPoint, error));
    if (!entry)
        error = std::string("Cannot write the ") + what + ": " + error;
    return entry;
}

} // namespace

bool writeCertificateWithModule(const Table &table, FileReplacement &file, const CertificateOptions &options,
                                std::string &error)
{
    const auto entry = typedEntry<CertificateEntry>(CertificateModuleName, certificateBuildIdentity(),
                                                    CertificateEntryPoint, "certificate", error);
    return entry && entry(table, file, options, error);
}

bool writeReportWithModule(const Table &table, FileReplacement &file, const druvin::ReportOptions &options,
                           std::string &error)
{
    const auto entry =
        typedEntry<ReportEntry>(ReportModuleName, reportBuildIdentity(), ReportEntryPoint, "report", error);
    return entry && entry(table, file, options, error);
}

} // namespace druvin::cli
