// The summary of many runs in SQL, over their tallies: the same figures the
// summary of their record files gives.
#include <algorithm>
#include <cstdlib>

#include "core/numtext.h"
#include "history/error.h"
#include "history/run_filter.h"
#include "history/statement.h"
#include "history/store.h"

namespace druvin::history {

namespace {

// Figures of one group from integer hundredths.
struct Sums {
    long long records = 0, numbers = 0, pass = 0, sum = 0;
    int min = 0, max = 0;
    bool graded = false;

    void add(const Sums &o)
    {
        if (o.numbers > 0) {
            min = numbers == 0 ? o.min : std::min(min, o.min);
            max = numbers == 0 ? o.max : std::max(max, o.max);
        }
        records += o.records;
        numbers += o.numbers;
        pass += o.pass;
        sum += o.sum;
    }

    PowerSummary power(char separator) const
    {
        PowerSummary p;
        p.records = records;
        p.overRange = records - numbers;
        if (graded) {
            p.graded = numbers;
            p.pass = pass;
            p.fail = numbers - pass;
        }
        if (numbers == 0)
            return p;
        p.minDbm = min / 100.0;
        p.maxDbm = max / 100.0;
        p.minText = formatGeneral(*p.minDbm, separator);
        p.maxText = formatGeneral(*p.maxDbm, separator);
        // Exact: the sum and 100 × count are whole doubles, and one division rounds once.
        p.meanDbm = static_cast<double>(sum) / (100.0 * static_cast<double>(numbers));
        const long long magnitude = std::llabs(sum);
        long long hundredths = magnitude / numbers;
        if (2 * (magnitude % numbers) >= numbers)
            ++hundredths;
        p.meanHundredths = std::to_string(sum < 0 && hundredths != 0 ? -hundredths : hundredths);
        return p;
    }
};

} // namespace

Summary Store::summarize(const RunFilter &filter, const Thresholds &thresholds, char decimalSeparator) const
{
    const FilterClause where = filterClause(filter);
    const bool graded = !thresholds.empty();
    // A record passes at threshold T when its power is at least T, that is
    // when its whole dBm is: the tally's rows hold either all or none of a
    // wavelength's passing records.
    int next = static_cast<int>(where.values.size()) + 1;
    std::string threshold = "CASE t.wavelength";
    for (std::size_t i = 0; i < thresholds.perWavelength().size(); ++i) {
        threshold += " WHEN ?" + std::to_string(next) + " THEN ?" + std::to_string(next + 1);
        next += 2;
    }
    threshold += thresholds.plain() ? " ELSE ?" + std::to_string(next) + " END" : " END";
    if (thresholds.perWavelength().empty())
        threshold = thresholds.plain() ? "?" + std::to_string(next) : "NULL";

    Statement query(db_, path_,
                    "SELECT t.wavelength, sum(t.records), sum(t.numbers), sum(CASE WHEN t.dbm >= (" + threshold +
                        ") THEN t.numbers ELSE 0 END), min(t.power_min), max(t.power_max), sum(t.power_sum) "
                        "FROM tally t JOIN run r ON r.id = t.run" +
                        where.sql + " GROUP BY t.wavelength ORDER BY t.wavelength");
    int parameter = where.bind(query);
    for (const auto &[nm, t] : thresholds.perWavelength()) {
        query.bind(parameter++, std::int64_t{nm});
        query.bind(parameter++, std::int64_t{t});
    }
    if (thresholds.plain())
        query.bind(parameter, std::int64_t{*thresholds.plain()});

    Summary summary;
    Sums total;
    total.graded = graded;
    while (query.step()) {
        Sums group;
        group.graded = graded;
        const int nm = static_cast<int>(query.integer(0));
        group.records = query.integer(1);
        group.numbers = query.integer(2);
        group.pass = query.integer(3);
        group.min = static_cast<int>(query.integer(4));
        group.max = static_cast<int>(query.integer(5));
        group.sum = query.integer(6);
        const std::string key = std::to_string(nm);
        if (graded && group.numbers > 0 && !thresholds.forWavelength(key))
            throw HistoryError(HistoryError::Kind::NoThreshold,
                               path_ + ": no threshold is given for the wavelength " + key + " nm");
        total.add(group);
        summary.wavelengths.push_back({key, nm, group.power(decimalSeparator)});
    }
    summary.total = total.power(decimalSeparator);
    return summary;
}

} // namespace druvin::history
