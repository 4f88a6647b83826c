/*
 * Draws the filled boxes, lines, section titles and table rows of the pages. A section title moves
 * the Flow it is given, while the table functions draw at the y they are handed and advance
 * nothing, so their caller has to reserve the height. Header and body rows walk the same kind of
 * width array from kSide, which keeps their columns aligned as long as both get the same widths.
 */
#include "certificate/page_flow.h"

#include <string_view>

namespace druvin {

void fillRect(cairo_t *cr, double x, double y, double w, double h, double r, double g, double b)
{
    cairo_set_source_rgb(cr, r, g, b);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

void rule(cairo_t *cr, double x, double y, double w, double grey, double width)
{
    cairo_set_source_rgb(cr, grey, grey, grey);
    cairo_set_line_width(cr, width);
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + w, y);
    cairo_stroke(cr);
}

void sectionTitle(Flow &flow, PdfText &text, const char *name, double keep)
{
    // The 20 points are the title's own block, placed below. With keep at 100 the test asks for
    // 136 points, so a title starting lower than 649.89 goes to a new page, where the gap is
    // dropped.
    if (!flow.fits(kGap + 20 + keep))
        flow.newPage();
    else
        flow.skip(kGap);
    flow.place(20, [&](double y) { text.draw(name, kSide, y, kWidth, Align::Left, kSectionStyle); });
}

void drawHead(cairo_t *cr, PdfText &text, double y, double height, const double *widths, const char *const *headers,
              int count, const Align *aligns)
{
    fillRect(cr, kSide, y, kWidth, height, kHeadFill, kHeadFill, kHeadFill);
    double x = kSide;
    const double line = text.lineHeight(kHeadStyle);
    for (int c = 0; c < count; ++c) {
        const std::string_view header = headers[c];
        const std::size_t feed = header.find('\n');
        const double w = widths[c] - 2 * kCellPadding;
        if (feed == std::string_view::npos) {
            text.draw(header, x + kCellPadding, y + (height - line) / 2, w, aligns[c], kHeadStyle);
        } else {
            // Two lines are centred as one block, the second starting right under the first. Only
            // the first line feed splits the header.
            const double top = y + (height - 2 * line) / 2;
            text.draw(header.substr(0, feed), x + kCellPadding, top, w, aligns[c], kHeadStyle);
            text.draw(header.substr(feed + 1), x + kCellPadding, top + line, w, aligns[c], kHeadStyle);
        }
        x += widths[c];
    }
    rule(cr, kSide, y + height, kWidth, 0.5, 0.6);
}

void drawCells(PdfText &text, double y, const double *widths, const std::string *cells, int count,
               const Align *aligns, const TextStyle *const *styles)
{
    double x = kSide;
    // Taken once from kCellStyle, so the row keeps one text height even where a cell's own style
    // differs.
    const double ty = y + (kRowHeight - text.lineHeight(kCellStyle)) / 2;
    for (int c = 0; c < count; ++c) {
        text.draw(cells[c], x + kCellPadding, ty, widths[c] - 2 * kCellPadding, aligns[c], *styles[c]);
        x += widths[c];
    }
}

} // namespace druvin
