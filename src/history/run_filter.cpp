#include "history/run_filter.h"

#include "history/statement.h"

namespace druvin::history {

const char *const RunColumns = "r.uuid, r.started_at, r.ended_at, r.station, r.operator, r.tester_description, "
                               "r.tester_serial, r.tester_port, r.program, r.version, r.source, "
                               "r.decimal_separator, r.records";

Run runFromRow(const Statement &row)
{
    Run run;
    run.id = row.text(0);
    run.startedAt = row.text(1);
    run.endedAt = row.text(2);
    run.station = row.text(3);
    if (!row.isNull(4))
        run.operatorName = row.text(4);
    run.tester = {row.text(5), row.text(6), row.text(7)};
    run.program = row.text(8);
    run.version = row.text(9);
    run.source = sourceFrom(row.text(10)).value_or(Source::Cli);
    const std::string separator = row.text(11);
    run.decimalSeparator = separator.empty() ? '.' : separator[0];
    run.recordCount = row.integer(12);
    return run;
}

FilterClause filterClause(const RunFilter &filter)
{
    FilterClause clause;
    std::vector<std::string> conditions;
    // Parameters are numbered from 1: a query's own come after them.
    auto value = [&](std::variant<std::int64_t, std::string> v) {
        clause.values.push_back(std::move(v));
        return "?" + std::to_string(clause.values.size());
    };
    if (filter.sinceMs)
        conditions.push_back("r.started_ms >= " + value(*filter.sinceMs));
    if (filter.untilMs)
        conditions.push_back("r.started_ms <= " + value(*filter.untilMs));
    if (filter.testerSerial)
        conditions.push_back("r.tester_serial = " + value(*filter.testerSerial));
    if (filter.station)
        conditions.push_back("r.station = " + value(*filter.station));
    if (!filter.ids.empty()) {
        std::string in = "r.uuid IN (";
        for (std::size_t i = 0; i < filter.ids.size(); ++i)
            in += (i ? ", " : "") + value(filter.ids[i]);
        conditions.push_back(in + ")");
    }
    for (std::size_t i = 0; i < conditions.size(); ++i)
        clause.sql += (i ? " AND " : " WHERE ") + conditions[i];
    return clause;
}

int FilterClause::bind(Statement &statement) const
{
    int first = 1;
    for (const auto &v : values) {
        if (const auto *number = std::get_if<std::int64_t>(&v))
            statement.bind(first++, *number);
        else
            statement.bind(first++, std::string_view(std::get<std::string>(v)));
    }
    return first;
}

} // namespace druvin::history
