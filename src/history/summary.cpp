// The summary of many runs in SQL, over their tallies: the same figures the
// summary of their record files gives.
#include "history/error.h"
#include "history/run_filter.h"
#include "history/statement.h"
#include "history/store.h"
#include "history/tally.h"

namespace druvin::history {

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

    Statement query(db_.get(), path_,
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
    TallySums total;
    total.graded = graded;
    while (query.step()) {
        TallySums group;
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
