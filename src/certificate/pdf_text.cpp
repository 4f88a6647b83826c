/*
 * Draws and measures UTF-8 text through a single Pango layout that all methods share. A call loads
 * text and font with setText, sets the box where one is needed, then paints at cairo's current
 * point or reads the extents. Measuring therefore replaces whatever the layout held, and the
 * drawing methods load their text again each time. If setup failed, drawing does nothing and
 * measuring gives 0, or one line.
 */
#include "certificate/pdf_text.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <pango/pangocairo.h>

namespace druvin {

namespace {

// Installed with the program's dependencies, so every bench prints alike.
constexpr const char *kFontFamily = "DejaVu Sans";

// Control characters would stand as boxes of hex digits, or end the text at
// a NUL: they show as blanks.
std::string printable(std::string_view utf8)
{
    // Going byte by byte is enough: the bytes of a multi-byte UTF-8 character are all 0x80 or
    // above, so none is taken for a control character, and the length stays the same.
    std::string out(utf8);
    for (char &c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return out;
}

} // namespace

// The layout is created last of the four objects, so an early return leaves it null and ok()
// false.
PdfText::PdfText(cairo_t *cr) : cr_(cr)
{
    fontMap_ = pango_cairo_font_map_new();
    if (!fontMap_)
        return;
    context_ = pango_font_map_create_context(fontMap_);
    if (!context_)
        return;
    pango_cairo_update_context(cr, context_);
    font_ = pango_font_description_new();
    if (!font_)
        return;
    layout_ = pango_layout_new(context_);
    if (!layout_)
        return;
    pango_font_description_set_family(font_, kFontFamily);
    // Hinted metrics would round widths to whole points, unevenly on paper.
    cairo_font_options_t *options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout_), options);
    cairo_font_options_destroy(options);
    pango_layout_context_changed(layout_);
    pango_layout_set_single_paragraph_mode(layout_, TRUE);
    // A serial number or run id broken across lines must not gain a hyphen.
    PangoAttrList *attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
    pango_layout_set_attributes(layout_, attributes);
    pango_attr_list_unref(attributes);
}

// Each pointer is tested because a constructor that returned early leaves the later ones null. The
// layout and context hold references of their own to what they use.
PdfText::~PdfText()
{
    if (font_)
        pango_font_description_free(font_);
    if (layout_)
        g_object_unref(layout_);
    if (context_)
        g_object_unref(context_);
    if (fontMap_)
        g_object_unref(fontMap_);
}

void PdfText::setText(std::string_view utf8, const TextStyle &style)
{
    // The font is set again only when size or weight changes, as a new description makes Pango lay
    // out afresh. size_ starts at 0, so the first style of any real size always gets through.
    // Colour is left to cairo.
    if (style.size != size_ || style.bold != bold_) {
        size_ = style.size;
        bold_ = style.bold;
        // An absolute size is in the surface's units, free of any resolution setting: 9 points
        // become 9 * 1024 = 9216 Pango units.
        pango_font_description_set_absolute_size(font_, style.size * PANGO_SCALE);
        pango_font_description_set_weight(font_, style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_layout_set_font_description(layout_, font_);
    }
    const std::string text = printable(utf8);
    pango_layout_set_text(layout_, text.data(), static_cast<int>(text.size()));
}

void PdfText::draw(std::string_view utf8, double x, double y, double width, Align align, const TextStyle &style)
{
    if (!ok())
        return;
    setText(utf8, style);
    setBox(width, 1);
    pango_layout_set_alignment(layout_, align == Align::Left     ? PANGO_ALIGN_LEFT
                                        : align == Align::Center ? PANGO_ALIGN_CENTER
                                                                 : PANGO_ALIGN_RIGHT);
    cairo_set_source_rgb(cr_, style.red, style.green, style.blue);
    cairo_move_to(cr_, x, y);
    pango_cairo_show_layout(cr_, layout_);
}

void PdfText::setBox(double width, int maxLines)
{
    pango_layout_set_width(layout_, static_cast<int>(std::lround(width * PANGO_SCALE)));
    pango_layout_set_ellipsize(layout_, PANGO_ELLIPSIZE_END);
    // Within words too: a name or path may have no blank to break at.
    pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
    // A negative height counts lines instead of units, so -1 keeps one line and -3 up to three,
    // with the ellipsis on the last. This works only together with the ellipsize mode set above.
    pango_layout_set_height(layout_, -maxLines);
}

void PdfText::drawWrapped(std::string_view utf8, double x, double y, double width, int maxLines,
                          const TextStyle &style)
{
    if (!ok())
        return;
    setText(utf8, style);
    setBox(width, maxLines);
    pango_layout_set_alignment(layout_, PANGO_ALIGN_LEFT);
    cairo_set_source_rgb(cr_, style.red, style.green, style.blue);
    cairo_move_to(cr_, x, y);
    pango_cairo_show_layout(cr_, layout_);
}

int PdfText::wrappedLines(std::string_view utf8, double width, int maxLines, const TextStyle &style)
{
    if (!ok())
        return 1;
    setText(utf8, style);
    setBox(width, maxLines);
    return std::max(1, pango_layout_get_line_count(layout_));
}

// Moves the origin to the centre point and turns the axes, so that the text's own x runs up the
// page; the box from -w / 2 and -h / 2 then centres it on (x, y).
void PdfText::drawUpwards(std::string_view utf8, double x, double y, const TextStyle &style)
{
    if (!ok())
        return;
    const double w = width(utf8, style);
    const double h = lineHeight(style);
    cairo_save(cr_);
    cairo_translate(cr_, x, y);
    cairo_rotate(cr_, -M_PI / 2);
    pango_cairo_update_layout(cr_, layout_);
    // The extra point keeps rounding from making the box narrower than the text, which would cut
    // it with an ellipsis.
    draw(utf8, -w / 2, -h / 2, w + 1, Align::Left, style);
    cairo_restore(cr_);
    // The layout is shared, so it has to be matched to the unturned axes again before the next
    // text.
    pango_cairo_update_layout(cr_, layout_);
}

double PdfText::width(std::string_view utf8, const TextStyle &style)
{
    if (!ok())
        return 0;
    setText(utf8, style);
    // Lifts the box left by an earlier call, which would otherwise wrap or shorten the text and
    // give too small a width.
    pango_layout_set_width(layout_, -1);
    PangoRectangle logical;
    pango_layout_get_extents(layout_, nullptr, &logical);
    return static_cast<double>(logical.width) / PANGO_SCALE;
}

double PdfText::lineHeight(const TextStyle &style)
{
    if (!ok())
        return 0;
    setText("Ag", style);
    PangoRectangle logical;
    // The logical rectangle includes the font's ascent and descent, unlike the ink, so the height
    // does not hang on the shapes of the sample letters.
    pango_layout_get_extents(layout_, nullptr, &logical);
    return static_cast<double>(logical.height) / PANGO_SCALE;
}

} // namespace druvin
