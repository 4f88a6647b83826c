#include "certificate/pdf_metadata.h"

#include <cairo-pdf.h>

#include "core/source_date.h"

namespace druvin {

namespace {

// The subject of a kept run's certificate, before the run's id.
constexpr const char *kRunSubject = "Протокол прогона ";

} // namespace

bool setPdfMetadata(cairo_surface_t *surface, const std::string &title, const CertificateOptions &options)
{
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
    if (!options.operatorName.empty())
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_AUTHOR, options.operatorName.c_str());
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Druvin");
    // A kept run's id, so that a search of the documents finds its certificates.
    if (options.trace && !options.trace->runId.empty()) {
        const std::string subject = std::string(kRunSubject) + options.trace->runId;
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_SUBJECT, subject.c_str());
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_KEYWORDS, options.trace->runId.c_str());
    }
    if (!options.created)
        return true;
    const std::string date = isoUtc(*options.created);
    if (date.empty())
        return false;
    // Both, so that two documents of one table and time are the same bytes.
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, date.c_str());
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_MOD_DATE, date.c_str());
    return true;
}

} // namespace druvin
