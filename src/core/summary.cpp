/*
 * Gathers counts and power figures from table rows, per wavelength and in total, and writes them
 * as JSON or an aligned table. SummaryBuilder::add() puts a row with a power into two Figures, its
 * group's and the total's in slot 0, and summary() turns them into finished results. Groups stand
 * in the order they were first met until summary() sorts them, and Summary::groupOf() searches by
 * that sorted order. Cell texts are held as Windows-1251, and both writers keep powers as the
 * records wrote them instead of printing doubles.
 */
#include "core/summary.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/cp1251.h"
#include "core/decimal_sum.h"
#include "core/escaped_text.h"
#include "core/numtext.h"
#include "core/wavelength.h"

namespace druvin {

namespace {

// Running state of one group. `values` counts the powers that are numbers, so it falls behind
// counts.records once over-range rows come in, and it is the divisor of the mean.
struct Figures {
    PowerSummary counts;
    DecimalSum sum;
    long long values = 0;

    void addPower(std::string_view text, const DecimalValue &power)
    {
        const double value = power.value;
        // The test for zero comes first because the optional is still empty then and must not be
        // read. Being strict, the comparison keeps the earliest spelling of equal powers: "-20.0"
        // followed by "-20.00" leaves "-20.0".
        if (values == 0 || value < *counts.minDbm) {
            counts.minDbm = value;
            counts.minText.assign(text);
        }
        if (values == 0 || value > *counts.maxDbm) {
            counts.maxDbm = value;
            counts.maxText.assign(text);
        }
        sum.add(power);
        ++values;
    }

    // Works on a copy and leaves the sum as it is, so more tables can be added after a summary was
    // taken. Without a number the mean and its hundredths stay empty.
    PowerSummary result() const
    {
        PowerSummary out = counts;
        if (values > 0) {
            double mean = 0;
            sum.mean(values, mean, out.meanHundredths);
            out.meanDbm = mean;
        }
        return out;
    }
};

// Wavelengths by value, then other cells by their bytes.
bool groupBefore(const std::optional<int> &aNm, const std::string &a, const std::optional<int> &bNm,
                 const std::string &b)
{
    // When just one side has a wavelength, that side comes first, whichever argument it is.
    if (aNm.has_value() != bNm.has_value())
        return aNm.has_value();
    if (aNm && *aNm != *bNm)
        return *aNm < *bNm;
    // Reached when both wavelengths are equal or neither is there. std::string compares bytes as
    // unsigned, so Cyrillic letters sort after ASCII.
    return a < b;
}

std::string jsonString(std::string_view cp1251Text)
{
    std::string out = "\"";
    for (const char c : cp1251::toUtf8(cp1251Text)) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass for control
        // characters below 0x20.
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

// Gives the number with the record's own digits, in the form plainNumberText makes of them. JSON
// has no infinity or NaN, so those become null, as does a missing value or a text plainNumberText
// refuses.
std::string jsonPower(const std::optional<double> &value, const std::string &text, char separator)
{
    std::string plain;
    if (!value || !std::isfinite(*value) || !plainNumberText(text, separator, plain))
        return "null";
    return plain;
}

} // namespace

std::string summaryJsonFields(const PowerSummary &p, char separator)
{
    // JSON knows only the point, so the mean ignores `separator`, which serves to read the lowest
    // and highest texts.
    const std::string mean = p.meanDbm && std::isfinite(*p.meanDbm) ? meanText(p, '.') : "null";
    return "\"records\": " + std::to_string(p.records) + ", \"over_range\": " + std::to_string(p.overRange) +
           ", \"graded\": " + std::to_string(p.graded) + ", \"pass\": " + std::to_string(p.pass) +
           ", \"fail\": " + std::to_string(p.fail) +
           ", \"power_min_dbm\": " + jsonPower(p.minDbm, p.minText, separator) + ", \"power_mean_dbm\": " + mean +
           ", \"power_max_dbm\": " + jsonPower(p.maxDbm, p.maxText, separator);
}

namespace {

// A cell for a terminal.
std::string shown(std::string_view cp1251Text)
{
    return escapedField(cp1251::toUtf8(cp1251Text));
}

// Code points: what escapedField leaves is valid UTF-8, and Windows-1251
// has no wide or combining characters.
std::size_t shownWidth(const std::string &utf8)
{
    // UTF-8 continuation bytes have the form 10xxxxxx. Counting the others counts characters: the
    // three bytes of "№" make one.
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

} // namespace

struct SummaryBuilder::Group {
    std::string wavelength; // the key
    std::optional<int> nm;
    Figures figures;
};

SummaryBuilder::SummaryBuilder(char decimalSeparator) : separator_(decimalSeparator)
{
    // Slot 0 has to exist before the first row: add() and summary() index it unasked, and a last_
    // of 0 can then mean that no cell was looked up yet.
    groups_.push_back({"", std::nullopt, {}});
}

// Defined here, where Group is complete, because destroying the vector of groups needs the full
// type.
SummaryBuilder::~SummaryBuilder() = default;

SummaryBuilder::Group &SummaryBuilder::groupFor(std::string_view wavelength)
{
    // Without the test of last_, an empty first cell would match the still empty lastCell_ and be
    // handed the total as its group.
    if (last_ > 0 && lastCell_ == wavelength)
        return groups_[last_];
    const std::optional<int> nm = wavelengthOf(wavelength);
    const std::size_t next = groups_.size();
    // emplace leaves a known key alone and gives its stored slot; a new key is stored with `next`.
    // With slots 0 and 1 taken, a first 1310 gets slot 2.
    last_ = nm ? byWavelength_.emplace(*nm, next).first->second
               : byText_.emplace(std::string(wavelength), next).first->second;
    // Equal only when the key was new, so the slot just promised is filled at once and the maps
    // and groups_ stay in step.
    if (last_ == next)
        groups_.push_back({wavelengthKey(wavelength), nm, {}});
    lastCell_.assign(wavelength);
    return groups_[last_];
}

GradeOutcome SummaryBuilder::add(const Table &table)
{
    for (int r = 1; r < table.rowCount(); ++r) {
        const RowArena::Cells cells = table.cells(r);
        const std::string_view power = cells[Table::PowerColumn];
        if (power.empty())
            continue;
        DecimalValue value;
        const bool overRange = power == OverRangeText;
        if (!overRange && !parseDecimal(power, separator_, value))
            return {false, floatError(power), r};
        const RowVerdict verdict =
            overRange ? RowVerdict::NotGraded : rowVerdict(cells[Table::DeviationColumn], separator_);
        // The group may move when a new one is added: the total is taken after.
        Figures &group = groupFor(cells[Table::WavelengthColumn]).figures;
        // The total takes the powers themselves, not the group means: with -20 and -20 in one
        // group and -26 in another its mean is -22, not -23.
        for (Figures *f : {&group, &groups_[0].figures}) {
            ++f->counts.records;
            if (overRange)
                ++f->counts.overRange;
            else
                f->addPower(power, value);
            if (verdict != RowVerdict::NotGraded) {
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
    // Slot 0 is there from construction on, so the subtraction cannot wrap.
    out.wavelengths.reserve(groups_.size() - 1);
    for (std::size_t i = 1; i < groups_.size(); ++i)
        out.wavelengths.push_back({groups_[i].wavelength, groups_[i].nm, groups_[i].figures.result()});
    // No two groups share both wavelength and key, so the unstable sort still gives one fixed
    // order.
    std::sort(out.wavelengths.begin(), out.wavelengths.end(),
              [](const WavelengthSummary &a, const WavelengthSummary &b) {
                  return groupBefore(a.nm, a.wavelength, b.nm, b.wavelength);
              });
    out.total = groups_[0].figures.result();
    return out;
}

std::optional<std::size_t> Summary::groupOf(std::string_view wavelengthCell) const
{
    // The cell goes through the same two functions as in groupFor(), so different spellings of one
    // wavelength find the same group.
    const std::optional<int> nm = wavelengthOf(wavelengthCell);
    const std::string key = wavelengthKey(wavelengthCell);
    const auto it = std::lower_bound(wavelengths.begin(), wavelengths.end(), key,
                                     [&](const WavelengthSummary &w, const std::string &k) {
                                         return groupBefore(w.nm, w.wavelength, nm, k);
                                     });
    // lower_bound gives the first group not before the key, which may be a different one, hence
    // the comparison.
    if (it == wavelengths.end() || it->wavelength != key)
        return std::nullopt;
    return static_cast<std::size_t>(it - wavelengths.begin());
}

// `outcome` is set either way; `out` is left untouched when a power cannot be read.
bool summarize(const Table &table, char decimalSeparator, Summary &out, GradeOutcome &outcome)
{
    SummaryBuilder builder(decimalSeparator);
    outcome = builder.add(table);
    if (!outcome.ok)
        return false;
    out = builder.summary();
    return true;
}

std::string meanText(const PowerSummary &power, char decimalSeparator)
{
    const double mean = power.meanDbm.value_or(0);
    if (!std::isfinite(mean) || std::fabs(mean) >= 1e15 || power.meanHundredths.empty())
        return formatGeneral(mean, decimalSeparator);
    const bool negative = power.meanHundredths[0] == '-';
    std::string digits = power.meanHundredths.substr(negative ? 1 : 0);
    // At least three digits are needed for one to stand before the separator: "-5" gives "5",
    // padded to "005", and ends as "-0.05" with a point. "-2200" needs no padding and becomes
    // "-22.00".
    if (digits.size() < 3)
        digits.insert(0, 3 - digits.size(), '0');
    digits.insert(digits.size() - 2, 1, decimalSeparator);
    return (negative ? "-" : "") + digits;
}

std::string summaryJson(const Summary &summary, char decimalSeparator)
{
    std::string out = "{\"wavelengths\": [";
    for (std::size_t i = 0; i < summary.wavelengths.size(); ++i) {
        const WavelengthSummary &w = summary.wavelengths[i];
        const std::string wavelength = w.nm                   ? std::to_string(*w.nm)
                                       : w.wavelength.empty() ? "null"
                                                              : jsonString(w.wavelength);
        out += i ? ", " : "";
        out += "{\"wavelength_nm\": " + wavelength + ", " + summaryJsonFields(w.power, decimalSeparator) + "}";
    }
    out += "], \"total\": {" + summaryJsonFields(summary.total, decimalSeparator) + "}}\n";
    return out;
}

std::string summaryText(const Summary &summary, char decimalSeparator)
{
    using Line = std::array<std::string, 9>;
    std::vector<Line> lines = {
        {"Wavelength", "Records", "Over range", "Graded", "Pass", "Fail", "Min dBm", "Mean dBm", "Max dBm"}};
    lines.reserve(summary.wavelengths.size() + 2);
    auto line = [&](std::string label, const PowerSummary &p) {
        lines.push_back({std::move(label), std::to_string(p.records), std::to_string(p.overRange),
                         std::to_string(p.graded), std::to_string(p.pass), std::to_string(p.fail),
                         p.minDbm ? shown(p.minText) : "-", p.meanDbm ? meanText(p, decimalSeparator) : "-",
                         p.maxDbm ? shown(p.maxText) : "-"});
    };
    for (const WavelengthSummary &w : summary.wavelengths)
        line(w.nm ? w.wavelength + " nm" : w.wavelength.empty() ? "(none)" : shown(w.wavelength), w.power);
    line("Total", summary.total);

    // The header line is measured too, and no cell is wider than its column's width, so the
    // unsigned subtraction for `pad` below cannot wrap.
    std::array<std::size_t, std::tuple_size_v<Line>> widths{};
    for (const Line &l : lines)
        for (std::size_t c = 0; c < l.size(); ++c)
            widths[c] = std::max(widths[c], shownWidth(l[c]));
    std::string out;
    std::string text;
    for (const Line &l : lines) {
        text.clear();
        for (std::size_t c = 0; c < l.size(); ++c) {
            const std::size_t pad = widths[c] - shownWidth(l[c]);
            // The label column reads from the left, the figures from the right.
            if (c == 0) {
                text += l[c];
                text.append(pad, ' ');
            } else {
                text.append(2 + pad, ' ');
                text += l[c];
            }
        }
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        out += text;
        out += '\n';
    }
    return out;
}

} // namespace druvin
