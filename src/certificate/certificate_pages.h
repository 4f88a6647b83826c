#pragma once
// What the certificate shows, page after page: the facts with the decision
// rule, the summary per wavelength, the chart and the records.
#include <cairo.h>
#include <vector>

#include "certificate/certificate.h"
#include "certificate/page_flow.h"
#include "certificate/pdf_text.h"
#include "core/summary.h"

namespace druvin {

// Texts the certificate's parts share.
constexpr const char *kNm = " нм";
constexpr const char *kDbm = " dBm";
constexpr const char *kNoValue = "–"; // not given, or none to be had

struct Document {
    const Table &table;
    const CertificateOptions &options;
    const Summary &summary;
    std::vector<int> rows; // the data rows with anything to show
};

void drawDocument(cairo_t *cr, PdfText &text, Flow &flow, const Document &doc);

} // namespace druvin
