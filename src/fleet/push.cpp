#include "fleet/push.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/escaped_text.h"
#include "fleet/central_schema.h"
#include "fleet/connection.h"
#include "history/store.h"
#include "history/tally.h"
#include "history/timestamp.h"

namespace druvin::fleet {

namespace {

const char *const RunColumns = "id, started_at, ended_at, started, ended, started_ms, day, station, operator, "
                               "tester_description, tester_serial, tester_port, program, version, source, "
                               "decimal_separator, records, block";

// A value in COPY's text format.
void field(std::string &out, std::string_view value)
{
    for (const char c : value) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
}

// A bench's free text: the server's texts must be valid in its encoding.
void freeText(std::string &out, std::string_view bytes)
{
    field(out, escapedField(bytes));
}

void appendRun(std::string &out, const history::Run &run)
{
    for (const std::string_view time : {std::string_view(run.id), std::string_view(run.startedAt), std::string_view(run.endedAt),
                                        std::string_view(run.startedAt), std::string_view(run.endedAt)}) {
        field(out, time);
        out += '\t';
    }
    // Ms since 1970 as the history holds it, and the date on the bench's clock.
    out += std::to_string(history::utcMilliseconds(run.startedAt).value_or(0)) + '\t';
    field(out, std::string_view(run.startedAt).substr(0, 10));
    for (const std::string *text : {&run.station, run.operatorName ? &*run.operatorName : nullptr,
                                    &run.tester.description, &run.tester.serial, &run.tester.port, &run.program,
                                    &run.version}) {
        out += '\t';
        if (text)
            freeText(out, *text);
        else
            out += "\\N";
    }
    out += '\t';
    out += history::sourceText(run.source);
    out += '\t';
    freeText(out, std::string_view(&run.decimalSeparator, 1));
    out += '\t' + std::to_string(run.records.size()) + "\t\\\\x";
    static const char hex[] = "0123456789abcdef";
    for (const std::uint8_t b : run.block) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    out += '\n';
}

void appendRecords(std::string &out, const history::Run &run)
{
    for (const history::RunRecord &r : run.records) {
        out += run.id;
        out += '\t' + std::to_string(r.slot) + '\t' + std::to_string(r.wavelengthNm) + '\t';
        out += r.powerHundredths ? std::to_string(*r.powerHundredths) : "\\N";
        out += '\n';
    }
}

// The run's tally rows, as the history keeps them.
void appendTally(std::string &out, const history::Run &run)
{
    std::map<std::pair<int, int>, history::TallySums> tally;
    for (const history::RunRecord &r : run.records) {
        history::TallySums &t =
            tally[{r.wavelengthNm, r.powerHundredths ? history::floorDbm(*r.powerHundredths) : history::OverRangeDbm}];
        history::TallySums one;
        one.records = 1;
        if (r.powerHundredths) {
            const int p = *r.powerHundredths;
            one.numbers = 1;
            one.sum = p;
            one.squares = static_cast<long long>(p) * p;
            one.min = one.max = p;
        }
        t.add(one);
    }
    for (const auto &[where, t] : tally) {
        out += run.id + '\t' + std::to_string(where.first) + '\t' + std::to_string(where.second) + '\t' +
               std::to_string(t.records) + '\t' + std::to_string(t.numbers);
        if (t.numbers > 0)
            out += '\t' + std::to_string(t.sum) + '\t' + std::to_string(t.squares) + '\t' + std::to_string(t.min) +
                   '\t' + std::to_string(t.max) + '\n';
        else
            out += "\t\\N\t\\N\t\\N\t\\N\n";
    }
}

// Sends one batch in one transaction; returns how many runs were new. The
// runs go first: a run the server holds (or another push is sending at
// this moment, whose commit its insert waits for) is skipped, and only the
// records of the runs this transaction inserted follow.
long long sendBatch(Connection &server, const std::vector<history::Run> &batch)
{
    const std::string what = "keep the runs";
    std::string runs;
    for (const history::Run &run : batch)
        appendRun(runs, run);
    server.run("BEGIN", {}, what);
    try {
        server.run("CREATE TEMP TABLE incoming_run (LIKE druvin.run INCLUDING DEFAULTS) ON COMMIT DROP", {}, what);
        server.copyIn(std::string("COPY incoming_run (") + RunColumns + ") FROM STDIN", runs, what);
        const Result fresh = server.run(std::string("INSERT INTO druvin.run (") + RunColumns + ") SELECT " +
                                            RunColumns + " FROM incoming_run ON CONFLICT (id) DO NOTHING RETURNING id",
                                        {}, what);
        std::set<std::string> ids;
        for (int i = 0; i < fresh.rows(); ++i)
            ids.insert(fresh.text(i, 0));
        std::string records, tallies;
        for (const history::Run &run : batch)
            if (ids.count(run.id)) {
                appendRecords(records, run);
                appendTally(tallies, run);
            }
        if (!records.empty())
            server.copyIn("COPY druvin.record (run, slot, wavelength, power) FROM STDIN", records, what);
        if (!tallies.empty())
            server.copyIn("COPY druvin.tally (run, wavelength, dbm, records, numbers, power_sum, power_squares, "
                          "power_min, power_max) FROM STDIN",
                          tallies, what);
        server.run("COMMIT", {}, what);
        return static_cast<long long>(ids.size());
    } catch (...) {
        server.rollback();
        throw;
    }
}

} // namespace

PushOutcome push(history::Store &store, Connection &server, const PushOptions &options)
{
    const std::string serverId = requireCentral(server);
    const std::vector<std::string> ids = store.unacknowledged(serverId);
    const std::size_t batch = std::max<std::size_t>(options.batchRuns, 1);
    PushOutcome outcome;
    std::vector<history::Run> runs;
    for (std::size_t first = 0; first < ids.size(); first += batch) {
        const std::vector<std::string> some(ids.begin() + static_cast<std::ptrdiff_t>(first),
                                            ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), first + batch)));
        runs.clear();
        for (const std::string &id : some)
            runs.push_back(store.load(id));
        const long long sent = sendBatch(server, runs);
        if (options.acknowledge)
            store.acknowledge(serverId, some);
        outcome.sent += sent;
        outcome.held += static_cast<long long>(some.size()) - sent;
    }
    return outcome;
}

} // namespace druvin::fleet
