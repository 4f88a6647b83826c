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

const TextStyle kTickStyle{kTickFont, false, kAxis.r, kAxis.g, kAxis.b};
const TextStyle kLegendStyle{kLegendFont, false, 0.1, 0.1, 0.1};

// A dot per wavelength, a dash per threshold and, with failing points, the
// ring that always shows; returns how many at the end always show.
std::size_t legendEntries(const PowerChart &chart, cairo_t *cr, double width, std::vector<LegendEntry> &entries)
{
    const std::size_t count = chart.series.size();
    for (std::size_t s = 0; s < count; ++s)
        entries.push_back({chart.series[s].label, [cr, s, count](double cx, double cy) {
                               setColour(cr, colourOf(s, count));
                               dot(cr, cx, cy, 2.5);
                               cairo_fill(cr);
                           }});
    for (const PowerChart::Line &line : chart.thresholds)
        entries.push_back({line.label, [cr, colour = colourOf(line.series, count)](double cx, double cy) {
                               setColour(cr, colour);
                               const double dashes[] = {3, 2};
                               cairo_set_dash(cr, dashes, 2, 0);
                               cairo_set_line_width(cr, 1.2);
                               cairo_move_to(cr, cx - 6, cy);
                               cairo_line_to(cr, cx + 6, cy);
                               cairo_stroke(cr);
                               cairo_set_dash(cr, nullptr, 0, 0);
                           }});
    if (std::none_of(chart.points.begin(), chart.points.end(), [](const PowerChart::Point &p) { return p.failing; }))
        return 0;
    entries.push_back({chart.failingLabel, [cr](double cx, double cy) {
                           setColour(cr, kFailing);
                           cairo_set_line_width(cr, 1);
                           dot(cr, cx, cy, 3.5);
                           cairo_stroke(cr);
                       },
                       0, width - 30});
    return 1;
}

// The legend in lines from (x, y); returns the bottom of its last line.
double drawLegend(const PowerChart &chart, cairo_t *cr, PdfText &text, double x, double y, double width)
{
    std::vector<LegendEntry> entries;
    const std::size_t kept = legendEntries(chart, cr, width, entries);
    LegendEntry counted;
    const std::vector<Placed> places = layOutLegend(
        entries, kept, width, [&](const std::string &label) { return text.width(label, kLegendStyle); },
        [](std::size_t n) { return LegendEntry{kMoreEntries + std::to_string(n), nullptr}; }, counted);
    const double legendLine = text.lineHeight(kLegendStyle) + 3;
    int lines = 0;
    for (const Placed &p : places) {
        const double lx = x + p.x;
        const double ly = y + p.line * legendLine;
        if (p.entry->sample)
            p.entry->sample(lx + 6, ly + legendLine / 2 - 1.5);
        text.draw(p.entry->label, lx + 16, ly, p.entry->width - 16 - 14 + 1, PdfText::Align::Left, kLegendStyle);
        lines = std::max(lines, p.line + 1);
    }
    return y + lines * legendLine;
}

// The ranges the scales take in: every point and every threshold line.
struct Extent {
    double low, high, first, last;
};

Extent extentOf(const PowerChart &chart)
{
    Extent e{chart.points[0].dbm, chart.points[0].dbm, chart.points[0].record, chart.points[0].record};
    for (const PowerChart::Point &p : chart.points) {
        e.low = std::min(e.low, p.dbm);
        e.high = std::max(e.high, p.dbm);
        e.first = std::min(e.first, p.record);
        e.last = std::max(e.last, p.record);
    }
    for (const PowerChart::Line &line : chart.thresholds) {
        e.low = std::min(e.low, line.dbm);
        e.high = std::max(e.high, line.dbm);
    }
    return e;
}

double widestTick(PdfText &text, const Axis &axis, char separator)
{
    double widest = 0;
    for (int i = 0; i < axis.count; ++i)
        widest = std::max(widest, text.width(tickText(axis, i, separator), kTickStyle));
    return widest;
}

// The plot's frame on the page and its scales.
struct Plot {
    // Inset from the frame, so no dot at an end of a scale is cut in half.
    static constexpr double inset = 6;
    double left, right, top, bottom;
    double tickHeight, labelWidth;
    Axis xa, ya;
    double spacing; // between record ticks

    double plotWidth() const { return right - left - 2 * inset; }
    double px(double v) const { return left + inset + xa.fraction(v) * plotWidth(); }
    double py(double v) const { return bottom - inset - ya.fraction(v) * (bottom - top - 2 * inset); }
};

// Fewer record ticks where their texts would crowd.
void chooseRecordAxis(Plot &plot, const Extent &extent, PdfText &text, char separator)
{
    const double plotWidth = plot.plotWidth();
    for (const int most : {8, 5, 3}) {
        const Axis xa = niceAxis(extent.first, extent.last, most, kRecordStep);
        plot.xa = xa;
        plot.spacing = xa.count > 1 ? (xa.fraction(xa.tick(1)) - xa.fraction(xa.tick(0))) * plotWidth : plotWidth;
        if (widestTick(text, xa, separator) + 8 <= plot.spacing)
            break;
    }
}

Plot layOutPlot(const PowerChart &chart, PdfText &text, double x, double y, double width, double height,
                double legendBottom)
{
    const Extent extent = extentOf(chart);
    Plot plot{};
    plot.ya = niceAxis(extent.low, extent.high, 6, kPowerStep);
    plot.labelWidth = std::min(widestTick(text, plot.ya, chart.decimalSeparator), width / 4);
    plot.tickHeight = text.lineHeight(kTickStyle);
    plot.left = x + plot.tickHeight + 6 + plot.labelWidth + 5;
    // Room at the right for half a record number's text under the last tick.
    plot.right = x + width - 24;
    plot.top = legendBottom + 4;
    plot.bottom = y + height - 2 * plot.tickHeight - 8;
    chooseRecordAxis(plot, extent, text, chart.decimalSeparator);
    return plot;
}

// Grid lines with their ticks' texts, the frame and the axes' titles.
void drawAxes(const PowerChart &chart, cairo_t *cr, PdfText &text, const Plot &plot, double x, double width)
{
    const char separator = chart.decimalSeparator;
    cairo_set_line_width(cr, 0.5);
    for (int i = 0; i < plot.ya.count; ++i) {
        const double v = plot.ya.tick(i);
        setColour(cr, kGrid);
        cairo_move_to(cr, plot.left, plot.py(v));
        cairo_line_to(cr, plot.right, plot.py(v));
        cairo_stroke(cr);
        text.draw(tickText(plot.ya, i, separator), plot.left - 5 - plot.labelWidth, plot.py(v) - plot.tickHeight / 2,
                  plot.labelWidth, PdfText::Align::Right, kTickStyle);
    }
    for (int i = 0; i < plot.xa.count; ++i) {
        const double at = plot.px(plot.xa.tick(i));
        setColour(cr, kGrid);
        cairo_move_to(cr, at, plot.top);
        cairo_line_to(cr, at, plot.bottom);
        cairo_stroke(cr);
        // Centred under its tick, off its neighbours' and within the chart.
        const double half = std::min({(plot.spacing - 4) / 2, 60.0, at - x, x + width - at});
        text.draw(tickText(plot.xa, i, separator), at - half, plot.bottom + 3, 2 * half, PdfText::Align::Center,
                  kTickStyle);
    }
    setColour(cr, kAxis);
    cairo_set_line_width(cr, 0.8);
    cairo_rectangle(cr, plot.left, plot.top, plot.right - plot.left, plot.bottom - plot.top);
    cairo_stroke(cr);
    text.draw(chart.xTitle, plot.left, plot.bottom + plot.tickHeight + 6, plot.right - plot.left,
              PdfText::Align::Center, kTickStyle);
    text.drawUpwards(chart.yTitle, x + plot.tickHeight / 2, (plot.top + plot.bottom) / 2, kTickStyle);
}

// The dots, failing ones ringed, and the threshold lines, within the frame.
void drawData(const PowerChart &chart, cairo_t *cr, const Plot &plot)
{
    cairo_save(cr);
    cairo_rectangle(cr, plot.left, plot.top, plot.right - plot.left, plot.bottom - plot.top);
    cairo_clip(cr);
    // Dots shrink as they crowd, so each stays apart from its neighbours.
    const double radius =
        std::clamp((plot.right - plot.left) / static_cast<double>(chart.points.size()) * 0.6, 0.9, 2.2);
    // A pass per colour, not per wavelength: thousands of them share grey.
    for (std::size_t c = 0; c <= kColours; ++c) {
        setColour(cr, c < kColours ? kPalette[c] : kGrey);
        for (const PowerChart::Point &p : chart.points)
            if (p.series < chart.series.size() && std::min(p.series, kColours) == c)
                dot(cr, plot.px(p.record), plot.py(p.dbm), radius);
        cairo_fill(cr);
    }
    setColour(cr, kFailing);
    cairo_set_line_width(cr, radius < 1.5 ? 0.45 : 0.8);
    for (const PowerChart::Point &p : chart.points)
        if (p.failing)
            dot(cr, plot.px(p.record), plot.py(p.dbm), radius + 1.2);
    cairo_stroke(cr);
    // The thresholds over the dots, so that crowds of them never hide a line.
    const double dashes[] = {5, 3};
    cairo_set_dash(cr, dashes, 2, 0);
    cairo_set_line_width(cr, 1.4);
    for (const PowerChart::Line &line : chart.thresholds) {
        setColour(cr, colourOf(line.series, chart.series.size()));
        cairo_move_to(cr, plot.left, plot.py(line.dbm));
        cairo_line_to(cr, plot.right, plot.py(line.dbm));
        cairo_stroke(cr);
    }
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_restore(cr);
}

} // namespace

void PowerChart::draw(cairo_t *cr, PdfText &text, double x, double y, double width, double height,
                      const std::string &noPoints) const
{
    if (points.empty()) {
        text.draw(noPoints, x, y, width, PdfText::Align::Left, kLegendStyle);
        return;
    }
    const double legendBottom = drawLegend(*this, cr, text, x, y, width) + 6;
    const Plot plot = layOutPlot(*this, text, x, y, width, height, legendBottom);
    drawAxes(*this, cr, text, plot, x, width);
    drawData(*this, cr, plot);
}

} // namespace druvin
