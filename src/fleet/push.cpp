#include "fleet/push.h"

#include <algorithm>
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

// Sends one batch in one transaction; returns how many runs were new.
long long sendBatch(Connection &server, const std::string &runs, const std::string &records)
{
    const std::string what = "keep the runs";
    server.run("BEGIN", {}, what);
    try {
        server.run("CREATE TEMP TABLE incoming_run (LIKE druvin.run INCLUDING DEFAULTS) ON COMMIT DROP", {}, what);
        server.run("CREATE TEMP TABLE incoming_record (LIKE druvin.record) ON COMMIT DROP", {}, what);
        server.run("CREATE TEMP TABLE fresh (id uuid PRIMARY KEY) ON COMMIT DROP", {}, what);
        server.copyIn(std::string("COPY incoming_run (") + RunColumns + ") FROM STDIN", runs, what);
        server.copyIn("COPY incoming_record (run, slot, wavelength, power) FROM STDIN", records, what);
        server.run(std::string("WITH f AS (INSERT INTO druvin.run (") + RunColumns + ") SELECT " + RunColumns +
                       " FROM incoming_run ON CONFLICT (id) DO NOTHING RETURNING id) INSERT INTO fresh SELECT id FROM f",
                   {}, what);
        server.run("INSERT INTO druvin.record SELECT i.* FROM incoming_record i JOIN fresh f ON f.id = i.run", {},
                   what);
        server.run("INSERT INTO druvin.tally SELECT run, wavelength, dbm, count(*), count(power), sum(power), "
                   "sum(power::bigint * power), min(power), max(power) FROM (SELECT i.run, i.wavelength, "
                   "CASE WHEN i.power IS NULL THEN $1::integer ELSE floor(i.power / 100.0)::integer END AS dbm, "
                   "i.power FROM incoming_record i JOIN fresh f ON f.id = i.run) x GROUP BY run, wavelength, dbm",
                   {std::to_string(history::OverRangeDbm)}, what);
        const long long sent = server.run("SELECT count(*) FROM fresh", {}, what).integer(0, 0);
        server.run("COMMIT", {}, what);
        return sent;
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
    std::string runs, records;
    for (std::size_t first = 0; first < ids.size(); first += batch) {
        const std::vector<std::string> some(ids.begin() + static_cast<std::ptrdiff_t>(first),
                                            ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), first + batch)));
        runs.clear();
        records.clear();
        for (const std::string &id : some) {
            const history::Run run = store.load(id);
            appendRun(runs, run);
            appendRecords(records, run);
        }
        const long long sent = sendBatch(server, runs, records);
        store.acknowledge(serverId, some);
        outcome.sent += sent;
        outcome.held += static_cast<long long>(some.size()) - sent;
    }
    return outcome;
}

} // namespace druvin::fleet
