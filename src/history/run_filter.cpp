#include "history/run_filter.h"

#include "history/run_id.h"
#include "history/statement.h"

namespace druvin::history {

FilterClause filterClause(const RunFilter &filter)
{
    FilterClause clause;
    std::vector<std::string> conditions;
    // Parameters are numbered from 1: a query's own come after them.
    auto parameter = [&](FilterClause::Value v) {
        clause.values.push_back(std::move(v));
        return "?" + std::to_string(clause.values.size());
    };
    auto number = [&](std::int64_t n) { return parameter({false, n, {}}); };
    auto text = [&](const std::string &t) { return parameter({true, 0, t}); };
    if (filter.sinceMs)
        conditions.push_back("r.started_ms >= " + number(*filter.sinceMs));
    if (filter.untilMs)
        conditions.push_back("r.started_ms <= " + number(*filter.untilMs));
    if (filter.testerSerial)
        conditions.push_back("r.tester_serial = " + text(*filter.testerSerial));
    if (filter.station)
        conditions.push_back("r.station = " + text(*filter.station));
    if (!filter.ids.empty()) {
        // One parameter however many ids: SQLite allows some 32,000. A text
        // that is no id matches no run, and leaves only texts JSON takes as they are.
        std::string ids = "[";
        for (const std::string &id : filter.ids)
            if (isRunId(id))
                ids += (ids.size() > 1 ? ",\"" : "\"") + id + "\"";
        conditions.push_back("r.uuid IN (SELECT value FROM json_each(" + text(ids + "]") + "))");
    }
    for (std::size_t i = 0; i < conditions.size(); ++i)
        clause.sql += (i ? " AND " : " WHERE ") + conditions[i];
    return clause;
}

int FilterClause::bind(Statement &statement) const
{
    int first = 1;
    for (const Value &v : values) {
        if (v.isText)
            statement.bind(first++, std::string_view(v.text));
        else
            statement.bind(first++, v.number);
    }
    return first;
}

} // namespace druvin::history
