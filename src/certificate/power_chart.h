#pragma once
// The certificate's chart of power per record: a dot per power coloured by
// its wavelength, failing ones ringed, each threshold a dashed line, axes in
// dBm and a legend above.
#include <string>
#include <vector>

#include "certificate/pdf_text.h"

namespace druvin {

struct PowerChart {
    struct Series {
        std::string label; // UTF-8, "1550 нм"
    };
    struct Point {
        double record; // the record number, or its place among the records
        double dbm;
        std::size_t series;
        bool failing;
    };
    struct Line {
        double dbm;
        std::size_t series; // its colour; `series.size()` for grey
        std::string label;  // UTF-8
    };
    std::vector<Series> series;
    std::vector<Point> points;
    std::vector<Line> thresholds;
    std::string xTitle, yTitle, failingLabel; // UTF-8
    char decimalSeparator = '.';

    // Draws the chart within the box; with no point, says so instead.
    void draw(cairo_t *cr, PdfText &text, double x, double y, double width, double height,
              const std::string &noPoints) const;
};

} // namespace druvin
