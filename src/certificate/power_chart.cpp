#include "certificate/power_chart.h"

#include <algorithm>
#include <cmath>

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
constexpr Colour kGrey = {0.45, 0.45, 0.45};
constexpr Colour kFailing = {0.84, 0.15, 0.16};
constexpr Colour kAxis = {0.25, 0.25, 0.25};
constexpr Colour kGrid = {0.88, 0.88, 0.88};

constexpr double kTickFont = 7.5;
constexpr double kLegendFont = 8;

Colour colourOf(std::size_t series, std::size_t count)
{
    if (series >= count)
        return kGrey;
    return kPalette[series % (sizeof kPalette / sizeof kPalette[0])];
}

void setColour(cairo_t *cr, const Colour &c)
{
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

// A step of 1, 2 or 5 times a power of ten giving about `count` ticks.
double niceStep(double span, int count)
{
    const double raw = span / count;
    const double power = std::pow(10, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0})
        if (m * power >= raw)
            return m * power;
    return 10 * power;
}

struct Axis {
    double low, high, step;
};

Axis niceAxis(double low, double high, int ticks)
{
    if (!(high > low)) {
        low -= 1;
        high += 1;
    }
    const double step = niceStep(high - low, ticks);
    return {std::floor(low / step) * step, std::ceil(high / step) * step, step};
}

std::string tickText(double value, double step, char separator)
{
    // Rounded to the step, so no 0.30000000000000004 reaches the page.
    const double rounded = std::round(value / step) * step;
    return formatGeneral(std::fabs(rounded) < step / 2 ? 0 : std::round(rounded * 1e6) / 1e6, separator);
}

void dot(cairo_t *cr, double x, double y, double radius)
{
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, radius, 0, 2 * M_PI);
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

    // The legend flows in lines above the plot.
    const double legendLine = text.lineHeight(legend) + 3;
    double lx = x;
    double ly = y;
    auto entry = [&](const std::string &label, auto sample) {
        const double w = 16 + text.width(label, legend) + 14;
        if (lx > x && lx + w > x + width) {
            lx = x;
            ly += legendLine;
        }
        sample(lx + 6, ly + legendLine / 2 - 1.5);
        text.draw(label, lx + 16, ly, w, PdfText::Align::Left, legend);
        lx += w;
    };
    for (std::size_t s = 0; s < series.size(); ++s)
        entry(series[s].label, [&](double cx, double cy) {
            setColour(cr, colourOf(s, series.size()));
            dot(cr, cx, cy, 2.5);
            cairo_fill(cr);
        });
    for (const Line &line : thresholds)
        entry(line.label, [&](double cx, double cy) {
            setColour(cr, colourOf(line.series, series.size()));
            const double dashes[] = {3, 2};
            cairo_set_dash(cr, dashes, 2, 0);
            cairo_set_line_width(cr, 1.2);
            cairo_move_to(cr, cx - 6, cy);
            cairo_line_to(cr, cx + 6, cy);
            cairo_stroke(cr);
            cairo_set_dash(cr, nullptr, 0, 0);
        });
    if (std::any_of(points.begin(), points.end(), [](const Point &p) { return p.failing; }))
        entry(failingLabel, [&](double cx, double cy) {
            setColour(cr, kFailing);
            cairo_set_line_width(cr, 1);
            dot(cr, cx, cy, 3.5);
            cairo_stroke(cr);
        });
    const double legendBottom = ly + legendLine + 6;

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
    const Axis ya = niceAxis(low, high, 6);
    const Axis xa = niceAxis(first, last, 8);

    double labelWidth = 0;
    for (double v = ya.low; v <= ya.high + ya.step / 2; v += ya.step)
        labelWidth = std::max(labelWidth, text.width(tickText(v, ya.step, decimalSeparator), tick));
    const double tickHeight = text.lineHeight(tick);
    const double left = x + tickHeight + 6 + labelWidth + 5;
    const double right = x + width - 4;
    const double top = legendBottom + 4;
    const double bottom = y + height - 2 * tickHeight - 8;
    // Inset from the frame, so no dot at an end of a scale is cut in half.
    constexpr double inset = 6;
    auto px = [&](double v) { return left + inset + (v - xa.low) / (xa.high - xa.low) * (right - left - 2 * inset); };
    auto py = [&](double v) { return bottom - inset - (v - ya.low) / (ya.high - ya.low) * (bottom - top - 2 * inset); };

    cairo_set_line_width(cr, 0.5);
    for (double v = ya.low; v <= ya.high + ya.step / 2; v += ya.step) {
        setColour(cr, kGrid);
        cairo_move_to(cr, left, py(v));
        cairo_line_to(cr, right, py(v));
        cairo_stroke(cr);
        text.draw(tickText(v, ya.step, decimalSeparator), left - 5 - labelWidth, py(v) - tickHeight / 2,
                  labelWidth, PdfText::Align::Right, tick);
    }
    for (double v = xa.low; v <= xa.high + xa.step / 2; v += xa.step) {
        setColour(cr, kGrid);
        cairo_move_to(cr, px(v), top);
        cairo_line_to(cr, px(v), bottom);
        cairo_stroke(cr);
        text.draw(tickText(v, xa.step, decimalSeparator), px(v) - 30, bottom + 3, 60, PdfText::Align::Center,
                  tick);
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
    for (std::size_t s = 0; s < series.size(); ++s) {
        setColour(cr, colourOf(s, series.size()));
        for (const Point &p : points)
            if (p.series == s)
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
