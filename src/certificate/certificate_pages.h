#pragma once
// What the certificate shows, page after page: the facts, the summary per
// wavelength, the chart and the records.
#include <cairo.h>
#include <vector>

#include "certificate/certificate.h"
#include "certificate/page_flow.h"
#include "certificate/pdf_text.h"
#include "core/summary.h"

namespace druvin {

struct Document {
    const Table &table;
    const CertificateOptions &options;
    const Summary &summary;
    std::vector<int> rows; // the data rows with anything to show
};

void drawDocument(cairo_t *cr, PdfText &text, Flow &flow, const Document &doc);

} // namespace druvin
