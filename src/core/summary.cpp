#include "core/summary.h"

#include <algorithm>
#include <cmath>

#include "core/cp1251.h"
#include "core/numtext.h"

namespace druvin {

namespace {

// Compensated (Neumaier) sum, so the mean of many hundredths stays exact to
// the digits shown.
struct Sum {
    double sum = 0;
    double carry = 0;
    void add(double v)
    {
        const double t = sum + v;
        carry += std::fabs(sum) >= std::fabs(v) ? (sum - t) + v : (v - t) + sum;
        sum = t;
    }
    double value() const { return sum + carry; }
};

struct Figures {
    PowerSummary counts;
    Sum sum;
    long long values = 0;

    void addPower(std::string_view text, double value)
    {
        if (values == 0 || value < *counts.minDbm) {
            counts.minDbm = value;
            counts.minText.assign(text);
        }
        if (values == 0 || value > *counts.maxDbm) {
            counts.maxDbm = value;
            counts.maxText.assign(text);
        }
        sum.add(value);
        ++values;
    }

    PowerSummary result() const
    {
        PowerSummary out = counts;
        if (values > 0)
            out.meanDbm = sum.value() / static_cast<double>(values);
        return out;
    }
};

bool wavelengthNumber(std::string_view cell, double &value)
{
    return parseFloat(cell, '.', value) || parseFloat(cell, ',', value);
}

bool wavelengthBefore(const std::string &a, const std::string &b)
{
    double x = 0;
    double y = 0;
    const bool xNumber = wavelengthNumber(a, x);
    const bool yNumber = wavelengthNumber(b, y);
    if (xNumber != yNumber)
        return xNumber;
    if (xNumber && x != y)
        return x < y;
    return a < b;
}

std::string jsonString(std::string_view cp1251Text)
{
    std::string out = "\"";
    for (const char c : cp1251::toUtf8(cp1251Text)) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string jsonPower(const std::optional<double> &value, const std::string &text, char separator)
{
    std::string plain;
    if (!value || !std::isfinite(*value) || !plainNumberText(text, separator, plain))
        return "null";
    return plain;
}

std::string jsonFigures(const PowerSummary &p, char separator)
{
    const std::string mean = p.meanDbm && std::isfinite(*p.meanDbm) ? formatGeneral(*p.meanDbm, '.') : "null";
    return "\"records\": " + std::to_string(p.records) + ", \"over_range\": " + std::to_string(p.overRange) +
           ", \"graded\": " + std::to_string(p.graded) + ", \"pass\": " + std::to_string(p.pass) +
           ", \"fail\": " + std::to_string(p.fail) +
           ", \"power_min_dbm\": " + jsonPower(p.minDbm, p.minText, separator) + ", \"power_mean_dbm\": " + mean +
           ", \"power_max_dbm\": " + jsonPower(p.maxDbm, p.maxText, separator);
}

std::size_t shownWidth(const std::string &utf8)
{
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

} // namespace

struct SummaryBuilder::Group {
    std::string wavelength;
    Figures figures;
};

SummaryBuilder::SummaryBuilder(char decimalSeparator) : separator_(decimalSeparator)
{
    groups_.push_back({"", {}}); // the total
}

SummaryBuilder::~SummaryBuilder() = default;

SummaryBuilder::Group &SummaryBuilder::groupFor(std::string_view wavelength)
{
    if (last_ > 0 && groups_[last_].wavelength == wavelength)
        return groups_[last_];
    for (std::size_t i = 1; i < groups_.size(); ++i) {
        if (groups_[i].wavelength == wavelength) {
            last_ = i;
            return groups_[i];
        }
    }
    groups_.push_back({std::string(wavelength), {}});
    last_ = groups_.size() - 1;
    return groups_.back();
}

GradeOutcome SummaryBuilder::add(const Table &table)
{
    for (int r = 1; r < table.rowCount(); ++r) {
        const RowArena::Cells cells = table.cells(r);
        const std::string_view power = cells[Table::PowerColumn];
        const RowVerdict verdict = rowVerdict(cells[Table::DeviationColumn], separator_);
        const bool graded = verdict != RowVerdict::NotGraded;
        if (power.empty() && !graded)
            continue;
        double value = 0;
        const bool overRange = power == OverRangeText;
        if (!power.empty() && !overRange && !parseFloat(power, separator_, value))
            return {false, floatError(power), r};
        // The group may move when a new one is added: the total is taken after.
        Figures &group = groupFor(cells[Table::WavelengthColumn]).figures;
        for (Figures *f : {&group, &groups_[0].figures}) {
            if (!power.empty()) {
                ++f->counts.records;
                if (overRange)
                    ++f->counts.overRange;
                else
                    f->addPower(power, value);
            }
            if (graded) {
                ++f->counts.graded;
                ++(verdict == RowVerdict::Pass ? f->counts.pass : f->counts.fail);
            }
        }
    }
    return {};
}

Summary SummaryBuilder::summary() const
{
    Summary out;
    for (std::size_t i = 1; i < groups_.size(); ++i)
        out.wavelengths.push_back({groups_[i].wavelength, groups_[i].figures.result()});
    std::sort(out.wavelengths.begin(), out.wavelengths.end(),
              [](const WavelengthSummary &a, const WavelengthSummary &b) {
                  return wavelengthBefore(a.wavelength, b.wavelength);
              });
    out.total = groups_[0].figures.result();
    return out;
}

bool summarize(const Table &table, char decimalSeparator, Summary &out, GradeOutcome &outcome)
{
    SummaryBuilder builder(decimalSeparator);
    outcome = builder.add(table);
    if (!outcome.ok)
        return false;
    out = builder.summary();
    return true;
}

std::string meanText(double meanDbm, char decimalSeparator)
{
    if (!std::isfinite(meanDbm) || std::fabs(meanDbm) >= 1e15)
        return formatGeneral(meanDbm, decimalSeparator);
    const long long hundredths = std::llround(meanDbm * 100);
    const unsigned long long magnitude = static_cast<unsigned long long>(hundredths < 0 ? -hundredths : hundredths);
    const std::string cents = std::to_string(100 + magnitude % 100);
    return (hundredths < 0 ? "-" : "") + std::to_string(magnitude / 100) + decimalSeparator + cents.substr(1);
}

std::string summaryJson(const Summary &summary, char decimalSeparator)
{
    std::string out = "{\"wavelengths\": [";
    for (std::size_t i = 0; i < summary.wavelengths.size(); ++i) {
        const WavelengthSummary &w = summary.wavelengths[i];
        std::string number;
        std::string wavelength;
        if (w.wavelength.empty())
            wavelength = "null";
        else if (plainNumberText(w.wavelength, '.', number) || plainNumberText(w.wavelength, ',', number))
            wavelength = number;
        else
            wavelength = jsonString(w.wavelength);
        out += i ? ", " : "";
        out += "{\"wavelength_nm\": " + wavelength + ", " + jsonFigures(w.power, decimalSeparator) + "}";
    }
    out += "], \"total\": {" + jsonFigures(summary.total, decimalSeparator) + "}}\n";
    return out;
}

std::string summaryText(const Summary &summary, char decimalSeparator)
{
    using Line = std::vector<std::string>;
    std::vector<Line> lines = {
        {"Wavelength", "Records", "Over range", "Graded", "Pass", "Fail", "Min dBm", "Mean dBm", "Max dBm"}};
    auto line = [&](std::string label, const PowerSummary &p) {
        lines.push_back({std::move(label), std::to_string(p.records), std::to_string(p.overRange),
                         std::to_string(p.graded), std::to_string(p.pass), std::to_string(p.fail),
                         p.minDbm ? cp1251::toUtf8(p.minText) : "-",
                         p.meanDbm ? meanText(*p.meanDbm, decimalSeparator) : "-",
                         p.maxDbm ? cp1251::toUtf8(p.maxText) : "-"});
    };
    for (const WavelengthSummary &w : summary.wavelengths) {
        double nm = 0;
        line(w.wavelength.empty() ? "(none)"
                                  : cp1251::toUtf8(w.wavelength) + (wavelengthNumber(w.wavelength, nm) ? " nm" : ""),
             w.power);
    }
    line("Total", summary.total);

    std::vector<std::size_t> widths(lines[0].size(), 0);
    for (const Line &l : lines)
        for (std::size_t c = 0; c < l.size(); ++c)
            widths[c] = std::max(widths[c], shownWidth(l[c]));
    std::string out;
    for (const Line &l : lines) {
        std::string text;
        for (std::size_t c = 0; c < l.size(); ++c) {
            const std::string pad(widths[c] - shownWidth(l[c]), ' ');
            // The label column reads from the left, the figures from the right.
            text += c == 0 ? l[c] + pad : "  " + pad + l[c];
        }
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        out += text + "\n";
    }
    return out;
}

} // namespace druvin
