// The entry points druvin-cli looks up when it loads this module.
#include "certificate/certificate.h"
#include "certificate/certificate_module.h"

extern "C" __attribute__((visibility("default"))) const char *druvin_module_identity()
{
    // Built on the first call and kept for as long as the module is loaded, so the pointer
    // returned stays valid and every call gives the same one; a local string would leave it
    // dangling.
    static const std::string identity = druvin::certificateBuildIdentity();
    return identity.c_str();
}

extern "C" __attribute__((visibility("default"))) bool
druvin_write_certificate(const druvin::Table &table, druvin::FileReplacement &file,
                         const druvin::CertificateOptions &options, std::string &error)
{
    return druvin::writeCertificate(table, file, options, error);
}
