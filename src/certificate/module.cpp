// The one entry point druvin-cli looks up when it loads this module.
#include "certificate/certificate.h"
#include "certificate/certificate_module.h"

extern "C" __attribute__((visibility("default"))) bool
druvin_write_certificate(const druvin::Table &table, druvin::FileReplacement &file,
                         const druvin::CertificateOptions &options, std::string &error)
{
    return druvin::writeCertificate(table, file, options, error);
}
