/*
 * Turns history tallies (per group key, wavelength and whole dBm) into figures per group, and
 * writes those as JSON or as aligned text tables. summarizeGroups must run first: it marks each
 * tally row's numbers as passed or not, adds the row to both its wavelength's sums and its group's
 * total, and only then derives mean, spread, yield and Cpk from the finished sums. groupsJson and
 * groupsText only format that result. A figure that cannot be computed stays an empty optional up
 * to the output, where it becomes null in JSON and "-" in the table.
 */
#include "fleet/group_summary.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>

#include "core/escaped_text.h"
#include "core/json_text.h"
#include "fleet/error.h"

namespace druvin::fleet {

namespace {

// Sums still being gathered for one group. The map keeps wavelengths ascending, which is the order
// GroupSummary promises.
struct Building {
    long long runs = 0;
    std::map<int, history::TallySums> wavelengths;
    history::TallySums total;
};

// One-sided capability, with the threshold as the lower limit: mean -18.5, threshold -20 and
// deviation 0.25 give 1.5 / 0.75 = 2. A mean below the threshold gives a negative value.
std::optional<double> cpkOf(const PowerSummary &power, const std::optional<double> &stddev,
                            const std::optional<int> &threshold)
{
    // Written as !(x > 0) so that a NaN deviation is turned away along with zero.
    if (!threshold || !stddev || !power.meanDbm || !(*stddev > 0))
        return std::nullopt;
    const double cpk = (*power.meanDbm - *threshold) / (3 * *stddev);
    return std::isfinite(cpk) ? std::optional<double>(cpk) : std::nullopt;
}

Figures figuresOf(const history::TallySums &sums, const std::optional<int> &threshold)
{
    Figures f;
    f.power = sums.power('.');
    f.stddevDbm = sums.stddevDbm();
    // Without graded records the yield stays empty, which also avoids dividing by zero.
    if (f.power.graded > 0)
        f.yield = static_cast<double>(f.power.pass) / static_cast<double>(f.power.graded);
    f.cpk = cpkOf(f.power, f.stddevDbm, threshold);
    return f;
}

// The shortest text that reads back as the same double.
std::string number(double value)
{
    std::array<char, 64> text{};
    const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() ? std::string(text.data(), end) : "null";
}

// JSON has no infinity or NaN, so these become null like a missing value.
std::string jsonNumber(const std::optional<double> &value)
{
    return value && std::isfinite(*value) ? number(*value) : "null";
}

std::string fixed(const std::optional<double> &value, int decimals)
{
    if (!value || !std::isfinite(*value))
        return "-";
    // Fixed notation spells out every digit, and the largest double has 309 before the point; 400
    // leaves room for sign, point and the few decimals asked for here.
    std::array<char, 400> text{};
    const auto [end, error] =
        std::to_chars(text.data(), text.data() + text.size(), *value, std::chars_format::fixed, decimals);
    return error == std::errc() ? std::string(text.data(), end) : "-";
}

// Gives the members without braces, so that the caller can put wavelength_nm in front of them in
// the same object.
std::string jsonFigures(const Figures &f)
{
    return summaryJsonFields(f.power, '.') + ", \"power_stddev_dbm\": " + jsonNumber(f.stddevDbm) +
           ", \"yield\": " + jsonNumber(f.yield) + ", \"cpk\": " + jsonNumber(f.cpk);
}

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx): "é" is two bytes but counts
// as one column. Padding by size() would shift such rows.
std::size_t width(const std::string &utf8)
{
    return static_cast<std::size_t>(std::count_if(
        utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

} // namespace

const char *groupName(history::GroupBy by)
{
    switch (by) {
    case history::GroupBy::Station:
        return "station";
    case history::GroupBy::Tester:
        return "tester";
    case history::GroupBy::Day:
        break;
    }
    return "day";
}

std::vector<GroupSummary> summarizeGroups(const history::GroupTallies &tallies, const Thresholds &thresholds)
{
    const bool graded = !thresholds.empty();
    // Filled from the run counts first, so a group whose runs have no tally rows still appears,
    // with empty sums.
    std::map<std::string, Building> groups;
    for (const auto &[key, runs] : tallies.runs)
        groups[key].runs += runs;
    for (const history::GroupTallyRow &row : tallies.rows) {
        const std::string nm = std::to_string(row.wavelength);
        const std::optional<int> threshold = thresholds.forWavelength(nm);
        // Rows without numbers need no threshold, so a wavelength that holds nothing else does not
        // stop the summary.
        if (graded && row.sums.numbers > 0 && !threshold)
            throw FleetError(FleetError::Kind::NoThreshold, "no threshold is given for the wavelength " + nm + " nm");
        history::TallySums sums = row.sums;
        // A tally row passes or fails as a whole: at threshold -20, a row at dbm -20 counts all
        // its numbers as passed, one at -21 none.
        sums.graded = graded;
        // A record passes at threshold T when its power is at least T, that
        // is when its whole dBm is.
        sums.pass = graded && threshold && row.dbm >= *threshold ? sums.numbers : 0;
        Building &group = groups[row.key];
        history::TallySums &wavelength = group.wavelengths[row.wavelength];
        wavelength.graded = graded;
        wavelength.add(sums);
        group.total.graded = graded;
        group.total.add(sums);
    }
    std::vector<GroupSummary> out;
    for (const auto &[key, group] : groups) {
        GroupSummary summary{key, group.runs, {}, {}};
        // The total's capability only where one threshold holds for all its numbers.
        std::optional<int> common;
        // Starts false when nothing is graded, and once false stays so for the group.
        bool one = graded;
        for (const auto &[nm, sums] : group.wavelengths) {
            const std::optional<int> threshold = graded ? thresholds.forWavelength(std::to_string(nm)) : std::nullopt;
            summary.wavelengths.emplace_back(nm, figuresOf(sums, threshold));
            // A wavelength without numbers adds nothing to the total's mean or spread, so its
            // threshold has no say in whether one is shared.
            if (sums.numbers == 0)
                continue;
            // With 1310 nm at -20 and 1550 nm at -22 the total gets no Cpk; with both at -20 it is
            // computed against -20.
            if (common && threshold != common)
                one = false;
            common = threshold;
        }
        summary.total = figuresOf(group.total, one ? common : std::nullopt);
        out.push_back(std::move(summary));
    }
    return out;
}

// The group's key is stored under the name of the grouping, such as "station". No groups give an
// empty array.
std::string groupsJson(const std::vector<GroupSummary> &groups, history::GroupBy by)
{
    std::string out = "{\"groups\": [";
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const GroupSummary &group = groups[g];
        out += g ? ", " : "";
        out += "{\"" + std::string(groupName(by)) + "\": ";
        appendJsonString(group.key, out);
        out += ", \"runs\": " + std::to_string(group.runs) + ", \"wavelengths\": [";
        for (std::size_t i = 0; i < group.wavelengths.size(); ++i) {
            out += i ? ", " : "";
            out += "{\"wavelength_nm\": " + std::to_string(group.wavelengths[i].first) + ", " +
                   jsonFigures(group.wavelengths[i].second) + "}";
        }
        out += "], \"total\": {" + jsonFigures(group.total) + "}}";
    }
    return out + "]}\n";
}

std::string groupsText(const std::vector<GroupSummary> &groups, history::GroupBy by)
{
    using Line = std::array<std::string, 12>;
    std::string out;
    for (const GroupSummary &group : groups) {
        out += std::string(groupName(by)) + " " + shownEscaped(group.key) + ": " + std::to_string(group.runs) +
               (group.runs == 1 ? " run\n" : " runs\n");
        std::vector<Line> lines = {{"Wavelength", "Records", "Over range", "Graded", "Pass", "Fail", "Min dBm",
                                    "Mean dBm", "Max dBm", "Stddev dB", "Yield %", "Cpk"}};
        // Yield is held as a fraction and shown as a percentage here, 0.5 as 50.00, while the JSON
        // keeps 0.5.
        const auto line = [&](std::string label, const Figures &f) {
            const PowerSummary &p = f.power;
            lines.push_back({std::move(label), std::to_string(p.records), std::to_string(p.overRange),
                             std::to_string(p.graded), std::to_string(p.pass), std::to_string(p.fail),
                             p.minDbm ? p.minText : "-", p.meanDbm ? meanText(p, '.') : "-",
                             p.maxDbm ? p.maxText : "-", fixed(f.stddevDbm, 3),
                             fixed(f.yield ? std::optional<double>(*f.yield * 100) : std::nullopt, 2),
                             fixed(f.cpk, 3)});
        };
        for (const auto &[nm, f] : group.wavelengths)
            line(std::to_string(nm) + " nm", f);
        line("Total", group.total);
        // Widths are taken over all lines, header included, before any is written, so the
        // subtractions below cannot wrap under zero.
        std::array<std::size_t, std::tuple_size_v<Line>> widths{};
        for (const Line &l : lines)
            for (std::size_t c = 0; c < l.size(); ++c)
                widths[c] = std::max(widths[c], width(l[c]));
        for (const Line &l : lines) {
            // Labels are aligned left, the other columns right after a gap of two: in a column 7
            // wide, "12" gets 2 + 7 - 2 = 7 spaces before it.
            std::string text = l[0] + std::string(widths[0] - width(l[0]), ' ');
            for (std::size_t c = 1; c < l.size(); ++c)
                text += std::string(2 + widths[c] - width(l[c]), ' ') + l[c];
            out += "  " + text + "\n";
        }
    }
    return out;
}

} // namespace druvin::fleet
