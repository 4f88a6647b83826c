#pragma once
// The facts at the head of the certificate: when it was made, by whom and
// from what, and for a kept run which tester, bench and program measured;
// the decision rule and the thresholds.
#include <cairo.h>

#include "certificate/certificate_pages.h"

namespace druvin {

void drawFacts(cairo_t *cr, PdfText &text, Flow &flow, const Document &doc);

} // namespace druvin
