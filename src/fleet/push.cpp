#include "fleet/push.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/escaped_text.h"
#include "fleet/central_schema.h"
#include "fleet/connection.h"
#include "fleet/error.h"
#include "fleet/transaction.h"
#include "history/error.h"
#include "history/run_id.h"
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

// The instant in UTC: the server's timestamptz takes offsets up to ±15:59
// only, the bench writes any its clock has. A text that is no time goes as
// it is, for the server to refuse and the push to name.
std::string utcInstant(const std::string &iso)
{
    const std::optional<std::int64_t> ms = history::utcMilliseconds(iso);
    if (!ms)
        return iso;
    const std::int64_t seconds = *ms >= 0 ? *ms / 1000 : -((-*ms + 999) / 1000);
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    char text[48];
    if (!::gmtime_r(&t, &utc) ||
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                      utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                      static_cast<int>(*ms - seconds * 1000)) <= 0)
        return iso;
    return text;
}

void appendRun(std::string &out, const history::Run &run)
{
    for (const std::string &time :
         {run.id, run.startedAt, run.endedAt, utcInstant(run.startedAt), utcInstant(run.endedAt)}) {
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

const char *const KeepRuns = "keep the runs";

// Inserts the runs in the open (sub)transaction; returns the ids of those
// the server did not hold. The runs go first: a run the server holds (or
// another push is sending at this moment, whose commit its insert waits
// for) is skipped, and only the records of the runs inserted here follow,
// in the same (sub)transaction as their run.
std::set<std::string> insertRuns(Connection &server, const std::vector<const history::Run *> &runs,
                                 const std::string &what)
{
    std::string text;
    for (const history::Run *run : runs)
        appendRun(text, *run);
    server.run("DELETE FROM incoming_run", {}, what);
    server.copyIn(std::string("COPY incoming_run (") + RunColumns + ") FROM STDIN", text, what);
    const Result fresh = server.run(std::string("INSERT INTO druvin.run (") + RunColumns + ") SELECT " + RunColumns +
                                        " FROM incoming_run ON CONFLICT (id) DO NOTHING RETURNING id",
                                    {}, what);
    std::set<std::string> ids;
    for (int i = 0; i < fresh.rows(); ++i)
        ids.insert(fresh.text(i, 0));
    std::string records, tallies;
    for (const history::Run *run : runs)
        if (ids.count(run->id)) {
            appendRecords(records, *run);
            appendTally(tallies, *run);
        }
    if (!records.empty())
        server.copyIn("COPY druvin.record (run, slot, wavelength, power) FROM STDIN", records, what);
    if (!tallies.empty())
        server.copyIn("COPY druvin.tally (run, wavelength, dbm, records, numbers, power_sum, power_squares, "
                      "power_min, power_max) FROM STDIN",
                      tallies, what);
    return ids;
}

// Where a batch's runs are copied in, gone with its transaction.
void makeIncoming(Connection &server)
{
    server.run("CREATE TEMP TABLE incoming_run (LIKE druvin.run INCLUDING DEFAULTS) ON COMMIT DROP", {}, KeepRuns);
}

// A refusal that says nothing of the runs themselves (no right to insert,
// a disk full, a timeout, the server gone): trying them one by one would
// only meet it again for each. What a run holds is refused with a data
// exception (22), a constraint (23), a limit such as the index's (54), a
// trigger's exception (P0, 38, 39), or a conflict with another push (40).
bool refusedForEveryRun(const FleetError &e)
{
    if (e.kind() != FleetError::Kind::Failed)
        return true;
    const std::string kind = e.sqlState().substr(0, 2);
    for (const char *run : {"22", "23", "54", "P0", "38", "39", "40"})
        if (kind == run)
            return false;
    return true;
}

// What one batch came to: the runs the server holds now (sent or held
// before), how many of them this push sent, and those it refused.
struct BatchOutcome {
    std::vector<std::string> held;
    long long sent = 0;
    std::vector<SkippedRun> refused;
};

// The batch in one transaction; refused, it is tried again run by run, a
// savepoint each, so that one refused run holds back no other.
BatchOutcome sendBatch(Connection &server, const std::vector<history::Run> &batch)
{
    BatchOutcome outcome;
    std::vector<const history::Run *> all;
    for (const history::Run &run : batch)
        all.push_back(&run);
    try {
        Transaction whole(server, "BEGIN", KeepRuns);
        makeIncoming(server);
        outcome.sent = static_cast<long long>(insertRuns(server, all, KeepRuns).size());
        whole.commit(KeepRuns);
        for (const history::Run &run : batch)
            outcome.held.push_back(run.id);
        return outcome;
    } catch (const FleetError &e) {
        if (refusedForEveryRun(e))
            throw;
    }
    outcome.sent = 0;
    Transaction oneByOne(server, "BEGIN", KeepRuns);
    makeIncoming(server);
    for (const history::Run &run : batch) {
        server.run("SAVEPOINT one_run", {}, KeepRuns);
        try {
            const std::string what = "keep run " + run.id + " (started " + run.startedAt + ")";
            outcome.sent += static_cast<long long>(insertRuns(server, {&run}, what).size());
            server.run("RELEASE SAVEPOINT one_run", {}, KeepRuns);
            outcome.held.push_back(run.id);
        } catch (const FleetError &e) {
            if (refusedForEveryRun(e))
                throw;
            server.run("ROLLBACK TO SAVEPOINT one_run", {}, KeepRuns);
            outcome.refused.push_back({run.id, run.startedAt, e.what()});
        }
    }
    oneByOne.commit(KeepRuns);
    return outcome;
}

// Of the runs the server acknowledged to this history, those it does not
// hold now; asked in chunks, by id. Usually it holds them all, and a count
// says so. An id that is no run id (a history tampered with) could not be
// asked about: it is offered again, for the server to refuse and the push
// to name.
std::set<std::string> missingOnServer(Connection &server, const std::vector<std::string> &acknowledged)
{
    constexpr std::size_t Chunk = 50000;
    const std::string what = "find the runs it no longer holds";
    std::set<std::string> missing;
    for (std::size_t first = 0; first < acknowledged.size(); first += Chunk) {
        const std::size_t end = std::min(acknowledged.size(), first + Chunk);
        std::string array = "{";
        long long asked = 0;
        for (std::size_t i = first; i < end; ++i) {
            if (!history::isRunId(acknowledged[i])) {
                missing.insert(acknowledged[i]);
                continue;
            }
            if (asked++ > 0)
                array += ',';
            array += acknowledged[i];
        }
        array += '}';
        const Result held =
            server.run("SELECT count(*) FROM druvin.run WHERE id = ANY ($1::uuid[])", {array}, what);
        if (held.integer(0, 0) == asked)
            continue;
        const Result rows = server.run("SELECT id FROM druvin.run WHERE id = ANY ($1::uuid[])", {array}, what);
        std::set<std::string> present;
        for (int i = 0; i < rows.rows(); ++i)
            present.insert(rows.text(i, 0));
        for (std::size_t i = first; i < end; ++i)
            if (!present.count(acknowledged[i]))
                missing.insert(acknowledged[i]);
    }
    return missing;
}

} // namespace

PushOutcome push(history::Store &store, Connection &server, const PushOptions &options)
{
    const std::string serverId = requireCentral(server);
    const std::vector<history::PushCandidate> candidates = store.pushCandidates(serverId);
    std::set<std::string> missing;
    if (!options.all) {
        std::vector<std::string> acknowledged;
        for (const history::PushCandidate &c : candidates)
            if (c.acknowledged)
                acknowledged.push_back(c.id);
        missing = missingOnServer(server, acknowledged);
    }
    std::vector<std::string> ids;
    for (const history::PushCandidate &c : candidates)
        if (options.all || !c.acknowledged || missing.count(c.id))
            ids.push_back(c.id);

    const std::size_t batch = std::max<std::size_t>(options.batchRuns, 1);
    PushOutcome outcome;
    std::vector<history::Run> runs;
    for (std::size_t first = 0; first < ids.size(); first += batch) {
        runs.clear();
        for (std::size_t i = first; i < std::min(ids.size(), first + batch); ++i) {
            try {
                runs.push_back(store.load(ids[i]));
            } catch (const history::HistoryError &e) {
                // A run the history cannot give whole (a damaged page) holds back no other.
                if (e.kind() != history::HistoryError::Kind::Damaged)
                    throw;
                outcome.skipped.push_back({ids[i], {}, "cannot read run " + ids[i] + " from the history: " + e.what()});
            }
        }
        if (runs.empty())
            continue;
        BatchOutcome sent = sendBatch(server, runs);
        if (options.remember)
            store.acknowledge(serverId, sent.held);
        outcome.sent += sent.sent;
        outcome.held += static_cast<long long>(sent.held.size()) - sent.sent;
        for (SkippedRun &refused : sent.refused)
            outcome.skipped.push_back(std::move(refused));
    }
    return outcome;
}

} // namespace druvin::fleet
