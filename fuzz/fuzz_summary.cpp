// Arbitrary records, graded at arbitrary thresholds, always sum up to one
// group per wavelength, finite means and text no terminal acts on. The first
// line holds the thresholds (split at ';'), the rest is a record file.
#include "core/grading.h"
#include "core/records.h"
#include "core/summary.h"
#include "core/thresholds.h"
#include "core/wavelength.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace druvin;
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const std::size_t feed = input.find('\n');
    const std::string_view first = feed == std::string_view::npos ? input : input.substr(0, feed);
    const char separator = size % 2 ? ',' : '.';

    Thresholds thresholds;
    for (std::size_t at = 0; at <= first.size();) {
        const std::size_t end = std::min(first.find(';', at), first.size());
        std::string error;
        thresholds.add(first.substr(at, end - at), error);
        at = end + 1;
    }
    Table table;
    parseRecords(feed == std::string_view::npos ? std::string_view() : input.substr(feed + 1), table);
    if (!thresholds.empty() && !gradeTable(table, thresholds, "P", "F", separator).ok)
        return 0;

    Summary summary;
    GradeOutcome outcome;
    if (!summarize(table, separator, summary, outcome))
        return 0;

    long long records = 0;
    std::set<std::string> keys;
    for (const WavelengthSummary &w : summary.wavelengths) {
        check(keys.insert(w.wavelength).second);
        check(w.nm == wavelengthOf(w.wavelength));
        check(w.power.records > 0);
        check(w.power.graded == w.power.pass + w.power.fail);
        check(w.power.graded <= w.power.records - w.power.overRange);
        check(!w.power.meanDbm || std::isfinite(*w.power.meanDbm));
        records += w.power.records;
    }
    check(records == summary.total.records);
    check(!summary.total.meanDbm || std::isfinite(*summary.total.meanDbm));
    for (int r = 1; r < table.rowCount(); ++r) {
        const std::string_view power = table.cell(Table::PowerColumn, r);
        const std::optional<std::size_t> group = summary.groupOf(table.cell(Table::WavelengthColumn, r));
        check(power.empty() || (group && summary.wavelengths[*group].wavelength ==
                                             wavelengthKey(table.cell(Table::WavelengthColumn, r))));
    }

    const std::string json = summaryJson(summary, separator);
    const std::string text = summaryText(summary, separator);
    check(!json.empty() && json.back() == '\n' && !text.empty() && text.back() == '\n');
    for (const std::string *out : {&json, &text})
        for (std::size_t i = 0; i + 1 < out->size(); ++i)
            check(static_cast<unsigned char>((*out)[i]) >= 0x20 || (*out)[i] == '\n');
    return 0;
}
