#include "certificate/power_chart.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>

#include <cairo.h>

#include "core/numtext.h"

namespace druvin {

namespace {

struct Colour {
    double r, g, b;
};

// Told apart in print and by most colour-blind readers; red is kept for failing points.
constexpr Colour kPalette[] = {{0.12, 0.47, 0.71}, {1.00, 0.50, 0.05}, {0.17, 0.63, 0.17}, {0.58, 0.40, 0.74},
                               {0.55, 0.34, 0.29}, {0.09, 0.75, 0.81}, {0.74, 0.74, 0.13}, {0.89, 0.47, 0.76}};
constexpr std::size_t kColours = sizeof kPalette / sizeof kPalette[0];
constexpr Colour kGrey = {0.45, 0.45, 0.45};
constexpr Colour kFailing = {0.84, 0.15, 0.16};
constexpr Colour kAxis = {0.25, 0.25, 0.25};
constexpr Colour kGrid = {0.88, 0.88, 0.88};

constexpr double kTickFont = 7.5;
constexpr double kLegendFont = 8;

// The legend keeps to a few lines, so the plot keeps its height whatever the
// number of wavelengths; what does not fit is counted in one entry.
constexpr int kLegendLines = 3;
constexpr double kLegendLabelWidth = 110;
constexpr const char *kMoreEntries = "… и ещё ";

// However the values fall, no axis has more ticks than this.
constexpr int kMaxTicks = 12;
// Ticks stay apart by this share of their size at least, far above the
// spacing of doubles (2.2e-16), so each is another number with another text.
constexpr double kRelativeStep = 1e-12;
// Record numbers are whole; the table's powers have hundredths.
constexpr double kRecordStep = 1;
constexpr double kPowerStep = 0.01;

// A colour tells one wavelength; those past the palette are grey alike.
Colour colourOf(std::size_t series, std::size_t count)
{
    if (series >= count || series >= kColours)
        return kGrey;
    return kPalette[series];
}

void setColour(cairo_t *cr, const Colour &c)
{
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

// The least step of 1, 2 or 5 times a power of ten not below `raw` (finite,
// positive), or the greatest finite one.
double niceStep(double raw)
{
    const double power = std::pow(10, std::floor(std::log10(raw)));
    double step = power;
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        if (!std::isfinite(m * power))
            break;
        step = m * power;
        if (step >= raw)
            break;
    }
    return step;
}

// A scale from `low` to `high` with `count` ticks at whole multiples of
// `step`, the first at `first` steps: every loop over it is bounded by
// kMaxTicks, whatever the values.
struct Axis {
    double low, high, first, step;
    int count;

    double tick(int i) const
    {
        const double v = (first + i) * step;
        return v == 0 ? 0 : v; // no "-0"
    }
    // From 0 at `low` to 1 at `high`; halved first, so no difference overflows.
    double fraction(double v) const { return (v / 2 - low / 2) / (high / 2 - low / 2); }
};

// The scale over low .. high (finite) with at most about `most` (>= 3) ticks,
// no finer than `finest`.
Axis niceAxis(double low, double high, int most, double finest)
{
    const double least = std::max(finest, std::max(std::fabs(low), std::fabs(high)) * kRelativeStep);
    if (high / 2 - low / 2 < least / 2) {
        const double middle = low / 2 + high / 2;
        low = std::max(middle - least, -DBL_MAX);
        high = std::min(middle + least, DBL_MAX);
    }
    const double step = niceStep(std::max(2 * ((high / 2 - low / 2) / (most - 1)), least));
    // The ends on ticks, where that stays within the doubles.
    const double lowTick = std::floor(low / step) * step;
    const double highTick = std::ceil(high / step) * step;
    Axis axis{std::isfinite(lowTick) ? lowTick : low, std::isfinite(highTick) ? highTick : high, 0, step, 0};
    axis.first = std::ceil(axis.low / step);
    const double ticks = std::floor(axis.high / step) - axis.first + 1;
    axis.count = static_cast<int>(std::clamp(ticks, 0.0, static_cast<double>(kMaxTicks)));
    return axis;
}

std::string tickText(const Axis &axis, int i, char separator)
{
    return formatGeneral(axis.tick(i), separator);
}

void dot(cairo_t *cr, double x, double y, double radius)
{
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, radius, 0, 2 * M_PI);
}

struct LegendEntry {
    std::string label;
    std::function<void(double, double)> sample; // at the sample's centre; may be empty
    double width = 0;                           // sample, text and the space after
    double widest = kLegendLabelWidth;          // wider texts are cut short
};

struct Placed {
    const LegendEntry *entry;
    double x;
    int line;
};

// Places in lines of `width` as many of the first entries as fit in
// kLegendLines lines together with the last `kept`, which always show;
// those left out are counted by the entry `more(n)` makes. Only entries that
// may show are measured, so a legend of 100,000 wavelengths costs no more.
std::vector<Placed> layOutLegend(std::vector<LegendEntry> &entries, std::size_t kept, double width,
                                 const std::function<double(const std::string &)> &measure,
                                 const std::function<LegendEntry(std::size_t)> &more, LegendEntry &counted)
{
    constexpr double kSampleAndSpace = 16 + 14;
    auto widthOf = [&](LegendEntry &e) { e.width = kSampleAndSpace + std::min(measure(e.label), e.widest); };
    const std::size_t optional = entries.size() - kept;
    const std::size_t perLine = static_cast<std::size_t>(std::max(1.0, width / kSampleAndSpace));
    const std::size_t cap = std::min(optional, perLine * kLegendLines);
    for (std::size_t i = 0; i < cap; ++i)
        widthOf(entries[i]);
    for (std::size_t i = optional; i < entries.size(); ++i)
        widthOf(entries[i]);

    std::vector<Placed> places;
    for (std::size_t shown = cap + 1; shown-- > 0;) {
        std::vector<const LegendEntry *> order;
        for (std::size_t i = 0; i < shown; ++i)
            order.push_back(&entries[i]);
        if (shown < optional) {
            counted = more(optional - shown);
            widthOf(counted);
            order.push_back(&counted);
        }
        for (std::size_t i = optional; i < entries.size(); ++i)
            order.push_back(&entries[i]);
        places.clear();
        double x = 0;
        int line = 0;
        for (const LegendEntry *e : order) {
            if (x > 0 && x + e->width > width) {
                x = 0;
                ++line;
            }
            places.push_back({e, x, line});
            x += e->width;
        }
        if (line < kLegendLines)
            break;
    }
    return places;
}

} // namespace

void PowerChart::draw(cairo_t *cr, PdfText &text, double x, double y, double width, double height,
                      const std::string &noPoints) const
{
    const TextStyle tick{kTickFont, false, kAxis.r, kAxis.g, kAxis.b};
    const TextStyle legend{kLegendFont, false, 0.1, 0.1, 0.1};
    if (points.empty()) {
        text.draw(noPoints, x, y, width, PdfText::Align::Left, legend);
        return;
    }

    // The legend in lines above the plot.
    std::vector<LegendEntry> entries;
    for (std::size_t s = 0; s < series.size(); ++s)
        entries.push_back({series[s].label, [&, s](double cx, double cy) {
                               setColour(cr, colourOf(s, series.size()));
                               dot(cr, cx, cy, 2.5);
                               cairo_fill(cr);
                           }});
    for (const Line &line : thresholds)
        entries.push_back({line.label, [&, colour = colourOf(line.series, series.size())](double cx, double cy) {
                               setColour(cr, colour);
                               const double dashes[] = {3, 2};
                               cairo_set_dash(cr, dashes, 2, 0);
                               cairo_set_line_width(cr, 1.2);
                               cairo_move_to(cr, cx - 6, cy);
                               cairo_line_to(cr, cx + 6, cy);
                               cairo_stroke(cr);
                               cairo_set_dash(cr, nullptr, 0, 0);
                           }});
    std::size_t kept = 0;
    if (std::any_of(points.begin(), points.end(), [](const Point &p) { return p.failing; })) {
        entries.push_back({failingLabel, [&](double cx, double cy) {
                               setColour(cr, kFailing);
                               cairo_set_line_width(cr, 1);
                               dot(cr, cx, cy, 3.5);
                               cairo_stroke(cr);
                           },
                           0, width - 30});
        kept = 1;
    }
    LegendEntry counted;
    const std::vector<Placed> places = layOutLegend(
        entries, kept, width, [&](const std::string &label) { return text.width(label, legend); },
        [](std::size_t n) { return LegendEntry{kMoreEntries + std::to_string(n), nullptr}; }, counted);
    const double legendLine = text.lineHeight(legend) + 3;
    int lines = 0;
    for (const Placed &p : places) {
        const double lx = x + p.x;
        const double ly = y + p.line * legendLine;
        if (p.entry->sample)
            p.entry->sample(lx + 6, ly + legendLine / 2 - 1.5);
        text.draw(p.entry->label, lx + 16, ly, p.entry->width - 16 - 14 + 1, PdfText::Align::Left, legend);
        lines = std::max(lines, p.line + 1);
    }
    const double legendBottom = y + lines * legendLine + 6;

    // The scales take in every point and every threshold line.
    double low = points[0].dbm, high = low, first = points[0].record, last = first;
    for (const Point &p : points) {
        low = std::min(low, p.dbm);
        high = std::max(high, p.dbm);
        first = std::min(first, p.record);
        last = std::max(last, p.record);
    }
    for (const Line &line : thresholds) {
        low = std::min(low, line.dbm);
        high = std::max(high, line.dbm);
    }
    const Axis ya = niceAxis(low, high, 6, kPowerStep);

    double labelWidth = 0;
    for (int i = 0; i < ya.count; ++i)
        labelWidth = std::max(labelWidth, text.width(tickText(ya, i, decimalSeparator), tick));
    labelWidth = std::min(labelWidth, width / 4);
    const double tickHeight = text.lineHeight(tick);
    const double left = x + tickHeight + 6 + labelWidth + 5;
    // Room at the right for half a record number's text under the last tick.
    const double right = x + width - 24;
    const double top = legendBottom + 4;
    const double bottom = y + height - 2 * tickHeight - 8;
    // Inset from the frame, so no dot at an end of a scale is cut in half.
    constexpr double inset = 6;
    const double plotWidth = right - left - 2 * inset;

    // Fewer record ticks where their texts would crowd.
    Axis xa{};
    double spacing = 0;
    for (const int most : {8, 5, 3}) {
        xa = niceAxis(first, last, most, kRecordStep);
        spacing = xa.count > 1 ? (xa.fraction(xa.tick(1)) - xa.fraction(xa.tick(0))) * plotWidth : plotWidth;
        double widest = 0;
        for (int i = 0; i < xa.count; ++i)
            widest = std::max(widest, text.width(tickText(xa, i, decimalSeparator), tick));
        if (widest + 8 <= spacing)
            break;
    }
    auto px = [&](double v) { return left + inset + xa.fraction(v) * plotWidth; };
    auto py = [&](double v) { return bottom - inset - ya.fraction(v) * (bottom - top - 2 * inset); };

    cairo_set_line_width(cr, 0.5);
    for (int i = 0; i < ya.count; ++i) {
        const double v = ya.tick(i);
        setColour(cr, kGrid);
        cairo_move_to(cr, left, py(v));
        cairo_line_to(cr, right, py(v));
        cairo_stroke(cr);
        text.draw(tickText(ya, i, decimalSeparator), left - 5 - labelWidth, py(v) - tickHeight / 2, labelWidth,
                  PdfText::Align::Right, tick);
    }
    for (int i = 0; i < xa.count; ++i) {
        const double at = px(xa.tick(i));
        setColour(cr, kGrid);
        cairo_move_to(cr, at, top);
        cairo_line_to(cr, at, bottom);
        cairo_stroke(cr);
        // Centred under its tick, off its neighbours' and within the chart.
        const double half = std::min({(spacing - 4) / 2, 60.0, at - x, x + width - at});
        text.draw(tickText(xa, i, decimalSeparator), at - half, bottom + 3, 2 * half, PdfText::Align::Center, tick);
    }
    setColour(cr, kAxis);
    cairo_set_line_width(cr, 0.8);
    cairo_rectangle(cr, left, top, right - left, bottom - top);
    cairo_stroke(cr);
    text.draw(xTitle, left, bottom + tickHeight + 6, right - left, PdfText::Align::Center, tick);
    text.drawUpwards(yTitle, x + tickHeight / 2, (top + bottom) / 2, tick);

    cairo_save(cr);
    cairo_rectangle(cr, left, top, right - left, bottom - top);
    cairo_clip(cr);
    // Dots shrink as they crowd, so each stays apart from its neighbours.
    const double radius = std::clamp((right - left) / static_cast<double>(points.size()) * 0.6, 0.9, 2.2);
    // A pass per colour, not per wavelength: thousands of them share grey.
    for (std::size_t c = 0; c <= kColours; ++c) {
        setColour(cr, c < kColours ? kPalette[c] : kGrey);
        for (const Point &p : points)
            if (p.series < series.size() && std::min(p.series, kColours) == c)
                dot(cr, px(p.record), py(p.dbm), radius);
        cairo_fill(cr);
    }
    setColour(cr, kFailing);
    cairo_set_line_width(cr, radius < 1.5 ? 0.45 : 0.8);
    for (const Point &p : points)
        if (p.failing)
            dot(cr, px(p.record), py(p.dbm), radius + 1.2);
    cairo_stroke(cr);
    // The thresholds over the dots, so that crowds of them never hide a line.
    const double dashes[] = {5, 3};
    cairo_set_dash(cr, dashes, 2, 0);
    cairo_set_line_width(cr, 1.4);
    for (const Line &line : thresholds) {
        setColour(cr, colourOf(line.series, series.size()));
        cairo_move_to(cr, left, py(line.dbm));
        cairo_line_to(cr, right, py(line.dbm));
        cairo_stroke(cr);
    }
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_restore(cr);
}

} // namespace druvin
