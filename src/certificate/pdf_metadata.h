#pragma once
// The certificate's document information: what a PDF reader shows as its
// title, author, creator, dates and, for a kept run, subject and keywords.
#include <string>

#include "certificate/certificate.h"

typedef struct _cairo_surface cairo_surface_t;

namespace druvin {

// Sets it on a PDF surface; the dates only when `options.created` is given,
// else cairo takes the clock's. False when that time has no date to write.
bool setPdfMetadata(cairo_surface_t *surface, const std::string &title, const CertificateOptions &options);

} // namespace druvin
