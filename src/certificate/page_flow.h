#pragma once
// The certificate's pages: A4 geometry, blocks flowing from page to page,
// and the rows of its tables.
#include <cairo.h>
#include <functional>
#include <string>
#include <utility>

#include "certificate/pdf_text.h"

namespace druvin {

// A4 in points, and the margins a printer leaves untouched.
constexpr double kPageWidth = 595.276;
constexpr double kPageHeight = 841.890;
constexpr double kSide = 42;
constexpr double kTop = 42;
constexpr double kBottom = kPageHeight - 56; // the footer goes below
constexpr double kWidth = kPageWidth - 2 * kSide;

constexpr double kRowHeight = 13;
constexpr double kHeaderHeight = 17;
constexpr double kCellPadding = 5;
constexpr double kChartHeight = 230;
constexpr double kGap = 16;

const TextStyle kSectionStyle{11, true, 0.08, 0.08, 0.08};
const TextStyle kLabelStyle{8.5, false, 0.40, 0.40, 0.40};
const TextStyle kValueStyle{9, false, 0, 0, 0};
const TextStyle kHeadStyle{7.5, true, 0.15, 0.15, 0.15};
const TextStyle kCellStyle{8.5, false, 0, 0, 0};
const TextStyle kFooterStyle{7.5, false, 0.45, 0.45, 0.45};
constexpr double kHeadFill = 0.91;

using Align = PdfText::Align;

void fillRect(cairo_t *cr, double x, double y, double w, double h, double r, double g, double b);
void rule(cairo_t *cr, double x, double y, double w, double grey, double width);

// Blocks placed top to bottom, a new page begun where the next does not fit.
// A dry run places them without drawing, to count the pages first.
class Flow {
public:
    Flow(cairo_t *cr, PdfText &text, bool dry, int pages, std::string footer)
        : cr_(cr), text_(text), dry_(dry), pages_(pages), footer_(std::move(footer))
    {
    }
    bool fits(double height) const { return y_ + height <= kBottom; }
    double y() const { return y_; }
    int page() const { return page_; }
    bool dry() const { return dry_; }

    // `draw(top)` unless dry; `header(top)` first on a new page, for a table.
    void place(double height, const std::function<void(double)> &draw,
               const std::function<void(double)> &header = nullptr, double headerHeight = 0)
    {
        if (!fits(height) && y_ > kTop) {
            newPage();
            if (header) {
                if (!dry_)
                    header(y_);
                y_ += headerHeight;
            }
        }
        if (!dry_)
            draw(y_);
        y_ += height;
    }
    void skip(double height) { y_ += height; }
    void newPage()
    {
        endPage();
        ++page_;
        y_ = kTop;
    }
    void endPage()
    {
        if (dry_)
            return;
        rule(cr_, kSide, kBottom + 18, kWidth, 0.7, 0.5);
        const std::string number = std::to_string(page_) + " / " + std::to_string(pages_);
        text_.draw(footer_, kSide, kBottom + 23, kWidth - 80, Align::Left, kFooterStyle);
        text_.draw(number, kSide + kWidth - 80, kBottom + 23, 80, Align::Right, kFooterStyle);
        cairo_show_page(cr_);
    }

private:
    cairo_t *cr_;
    PdfText &text_;
    bool dry_;
    int pages_;
    std::string footer_;
    int page_ = 1;
    double y_ = kTop;
};

// A section's title, after a gap; on a new page when the title and the
// first `keep` points of the section do not fit below it.
void sectionTitle(Flow &flow, PdfText &text, const char *name, double keep);

// A header row; a header of two lines has them split by a line feed.
void drawHead(cairo_t *cr, PdfText &text, double y, double height, const double *widths, const char *const *headers,
              int count, const Align *aligns);
void drawCells(PdfText &text, double y, const double *widths, const std::string *cells, int count,
               const Align *aligns, const TextStyle *const *styles);

} // namespace druvin
