#include "cli/certificate_loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <vector>

#include "certificate/certificate_module.h"

namespace druvin::cli {

namespace {

// The program's own folder, from which the module is found wherever the
// program was installed or built.
std::string programFolder()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    const std::string exe(path, static_cast<std::size_t>(n));
    const std::size_t slash = exe.rfind('/');
    return slash == std::string::npos ? "." : exe.substr(0, slash);
}

} // namespace

bool writeCertificateWithModule(const Table &table, FileReplacement &file, const CertificateOptions &options,
                                std::string &error)
{
    const std::string folder = programFolder();
    // Installed: in the program's private library folder; built: beside it.
    const std::vector<std::string> candidates = {
        folder + "/" + DRUVIN_CERTIFICATE_MODULE_FROM_BIN + "/" + CertificateModuleName,
        folder + "/" + CertificateModuleName};
    std::string why;
    for (const std::string &candidate : candidates) {
        if (::access(candidate.c_str(), F_OK) != 0)
            continue;
        // Kept loaded: the process ends soon after the certificate.
        void *module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char *reason = ::dlerror();
            why = reason ? reason : candidate;
            continue;
        }
        const auto entry = reinterpret_cast<CertificateEntry>(::dlsym(module, CertificateEntryPoint));
        if (!entry) {
            const char *reason = ::dlerror();
            why = reason ? reason : candidate;
            continue;
        }
        return entry(table, file, options, error);
    }
    error = "Cannot write the certificate: " +
            (why.empty() ? std::string("its module ") + CertificateModuleName + " is not installed beside " + folder
                         : why);
    return false;
}

} // namespace druvin::cli
