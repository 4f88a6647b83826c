// Tally sums per group from the history file.
#include "core/escaped_text.h"
#include "history/statement.h"
#include "history/store.h"
#include "history/transaction.h"

namespace druvin::history {

namespace {

// The result is pasted into the SQL text, so it comes only from these literals and never from
// input. A day is the first ten characters of the written start: 2024-03-05T00:30:00+02:00 falls
// under 2024-03-05, although it is still 4 March in UTC.
const char *keyColumn(GroupBy by)
{
    switch (by) {
    case GroupBy::Station:
        return "r.station";
    case GroupBy::Tester:
        return "r.tester_serial";
    case GroupBy::Day:
        break;
    }
    return "substr(r.started_at, 1, 10)";
}

// Each bound has a fixed parameter number, so leaving one out does not renumber the others.
// bindSpan must test the same fields and use the same numbers. The WHERE 1 lets each condition
// that follows begin with AND, and takes all runs when no bound is given.
std::string spanClause(const Span &span)
{
    std::string sql = " WHERE 1";
    if (span.sinceMs)
        sql += " AND r.started_ms >= ?1";
    if (span.untilMs)
        sql += " AND r.started_ms <= ?2";
    if (span.sinceDay)
        sql += " AND substr(r.started_at, 1, 10) >= ?3";
    if (span.untilDay)
        sql += " AND substr(r.started_at, 1, 10) <= ?4";
    return sql;
}

void bindSpan(Statement &statement, const Span &span)
{
    if (span.sinceMs)
        statement.bind(1, *span.sinceMs);
    if (span.untilMs)
        statement.bind(2, *span.untilMs);
    if (span.sinceDay)
        statement.bind(3, *span.sinceDay);
    if (span.untilDay)
        statement.bind(4, *span.untilDay);
}

// The key as a central server stores it, so both give the same groups.
std::string keyOf(const Statement &row, GroupBy by)
{
    const std::string raw = row.text(0);
    return by == GroupBy::Day ? raw : escapedField(raw);
}

} // namespace

GroupTallies Store::groupTallies(GroupBy by, const Span &span) const
{
    // One snapshot: a run kept between the counts and the figures would
    // show in one and not the other.
    Transaction snapshot(db_.get(), path_, "BEGIN");
    GroupTallies out = groupTalliesNow(by, span);
    snapshot.commit();
    return out;
}

// Reads with several statements but opens no transaction itself, so a caller that needs them to
// agree must hold one, as groupTallies does.
GroupTallies Store::groupTalliesNow(GroupBy by, const Span &span) const
{
    const std::string key = keyColumn(by);
    const std::string where = spanClause(span);
    GroupTallies out;
    // Runs are counted apart from the tallies: joined to them, a run would count once for each of
    // its tally rows.
    Statement runs(db_.get(), path_, "SELECT " + key + ", count(*) FROM run r" + where + " GROUP BY 1");
    bindSpan(runs, span);
    while (runs.step())
        out.runs.emplace_back(keyOf(runs, by), runs.integer(1));

    // A history of version 1, open for reading only, has no squares yet:
    // they are figured from its records.
    Statement version(db_.get(), path_, "SELECT count(*) FROM sqlite_schema WHERE name = 'tally_square'");
    const bool kept = version.step() && version.integer(0) > 0;
    const std::string squares =
        kept ? "tally_square"
             : "(SELECT run, wavelength, CASE WHEN power >= 0 THEN power / 100 ELSE -((99 - power) / 100) END AS dbm, "
               "sum(power * power) AS power_squares FROM record WHERE power IS NOT NULL GROUP BY 1, 2, 3)";
    // The join is a LEFT JOIN because keepOnce writes no square for an over-range tally, whose
    // record count must still show. Either source of squares has at most one row per run,
    // wavelength and dBm, so the join doesn't multiply the tally sums.
    Statement rows(db_.get(), path_,
                   "SELECT " + key +
                       ", t.wavelength, t.dbm, sum(t.records), sum(t.numbers), sum(t.power_sum), "
                       "sum(s.power_squares), min(t.power_min), max(t.power_max) "
                       "FROM tally t JOIN run r ON r.id = t.run LEFT JOIN " +
                       squares +
                       " s "
                       "ON s.run = t.run AND s.wavelength = t.wavelength AND s.dbm = t.dbm" +
                       where + " GROUP BY 1, 2, 3");
    bindSpan(rows, span);
    while (rows.step()) {
        GroupTallyRow row;
        row.key = keyOf(rows, by);
        row.wavelength = static_cast<int>(rows.integer(1));
        row.dbm = static_cast<int>(rows.integer(2));
        row.sums.records = rows.integer(3);
        row.sums.numbers = rows.integer(4);
        row.sums.sum = rows.integer(5);
        row.sums.squares = rows.integer(6);
        row.sums.min = static_cast<int>(rows.integer(7));
        row.sums.max = static_cast<int>(rows.integer(8));
        out.rows.push_back(std::move(row));
    }
    return out;
}

} // namespace druvin::history
