#include "fleet/server_tally.h"

#include "fleet/central_schema.h"
#include "fleet/connection.h"
#include "fleet/error.h"
#include "fleet/transaction.h"
#include "history/timestamp.h"

namespace druvin::fleet {

namespace {

const char *keyColumn(history::GroupBy by)
{
    switch (by) {
    case history::GroupBy::Station:
        return "r.station";
    case history::GroupBy::Tester:
        return "r.tester_serial";
    case history::GroupBy::Day:
        break;
    }
    return "to_char(r.day, 'YYYY-MM-DD')";
}

history::GroupTallies readTallies(Connection &server, history::GroupBy by, const history::Span &span)
{
    requireCentral(server);
    // The same bounds as the history's; unused parameters are still typed.
    // A day goes as days since 1970: the server reads no date before 0001
    // as text, yet counts back to any the bench takes.
    const std::string where = " WHERE ($1::bigint IS NULL OR r.started_ms >= $1::bigint)"
                              " AND ($2::bigint IS NULL OR r.started_ms <= $2::bigint)"
                              " AND ($3::integer IS NULL OR r.day >= DATE '1970-01-01' + $3::integer)"
                              " AND ($4::integer IS NULL OR r.day <= DATE '1970-01-01' + $4::integer)";
    const auto number = [](const std::optional<std::int64_t> &v) {
        return v ? std::optional<std::string>(std::to_string(*v)) : std::nullopt;
    };
    const auto days = [&number](const std::optional<std::string> &day) -> std::optional<std::string> {
        if (!day)
            return std::nullopt;
        const std::optional<std::int64_t> ms = history::utcMilliseconds(*day + "T00:00:00Z");
        if (!ms)
            throw FleetError(FleetError::Kind::Failed, "the date '" + *day + "' cannot be read");
        constexpr std::int64_t Day = 86'400'000;
        return number(*ms / Day - (*ms % Day < 0 ? 1 : 0));
    };
    const std::vector<std::optional<std::string>> bounds = {number(span.sinceMs), number(span.untilMs),
                                                            days(span.sinceDay), days(span.untilDay)};
    const std::string key = keyColumn(by);
    const std::string what = "sum up the runs";
    history::GroupTallies out;
    const Result runs = server.run("SELECT " + key + ", count(*) FROM druvin.run r" + where + " GROUP BY 1", bounds, what);
    for (int i = 0; i < runs.rows(); ++i)
        out.runs.emplace_back(runs.text(i, 0), runs.integer(i, 1));
    const Result rows = server.run("SELECT " + key +
                                       ", t.wavelength, t.dbm, sum(t.records), sum(t.numbers), sum(t.power_sum), "
                                       "sum(t.power_squares), min(t.power_min), max(t.power_max) "
                                       "FROM druvin.tally t JOIN druvin.run r ON r.id = t.run" +
                                       where + " GROUP BY 1, 2, 3",
                                   bounds, what);
    for (int i = 0; i < rows.rows(); ++i) {
        history::GroupTallyRow row;
        row.key = rows.text(i, 0);
        row.wavelength = static_cast<int>(rows.integer(i, 1));
        row.dbm = static_cast<int>(rows.integer(i, 2));
        row.sums.records = rows.integer(i, 3);
        row.sums.numbers = rows.integer(i, 4);
        row.sums.sum = rows.integer(i, 5);
        row.sums.squares = rows.integer(i, 6);
        row.sums.min = static_cast<int>(rows.integer(i, 7));
        row.sums.max = static_cast<int>(rows.integer(i, 8));
        out.rows.push_back(std::move(row));
    }
    return out;
}

} // namespace

history::GroupTallies serverTallies(Connection &server, history::GroupBy by, const history::Span &span)
{
    // One snapshot for the run counts and the figures: a push committing
    // between them would add records to runs not counted.
    const std::string what = "sum up the runs";
    Transaction snapshot(server, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", what);
    history::GroupTallies out = readTallies(server, by, span);
    snapshot.commit(what);
    return out;
}

} // namespace druvin::fleet
