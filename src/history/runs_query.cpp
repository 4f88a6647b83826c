// Reading runs back: the list, RUN resolved to an id, one whole run.
#include <algorithm>
#include <cctype>

#include "history/error.h"
#include "history/run_filter.h"
#include "history/run_id.h"
#include "history/run_row.h"
#include "history/statement.h"
#include "history/store.h"

namespace druvin::history {

namespace {

constexpr std::string_view Latest = "latest";

HistoryError noSuchRun(const std::string &path, const std::string &why)
{
    return HistoryError(HistoryError::Kind::NoSuchRun, path + ": " + why);
}

} // namespace

// Newest start first; of equal starts, the higher row id first. The Run handed to `each` is one
// object filled again for every row, so a callback that wants to keep it must copy it, as list
// does. Its block and records stay empty here; load fills them.
void Store::eachRun(const RunFilter &filter, const std::function<void(const Run &)> &each) const
{
    const FilterClause where = filterClause(filter);
    Statement query(db_.get(), path_,
                    std::string("SELECT ") + RunColumns + " FROM run r" + where.sql +
                        " ORDER BY r.started_ms DESC, r.id DESC");
    where.bind(query);
    Run run;
    while (query.step()) {
        readRun(query, run);
        each(run);
    }
}

std::vector<Run> Store::list(const RunFilter &filter) const
{
    std::vector<Run> runs;
    eachRun(filter, [&](const Run &run) { runs.push_back(run); });
    return runs;
}

std::string Store::resolve(std::string_view run) const
{
    if (run == Latest) {
        // The same order as eachRun, so latest is the first run of an unfiltered list.
        Statement latest(db_.get(), path_, "SELECT uuid FROM run ORDER BY started_ms DESC, id DESC LIMIT 1");
        if (!latest.step())
            throw noSuchRun(path_, "no run is kept yet, so none is the latest");
        return latest.text(0);
    }
    std::string prefix(run);
    // tolower takes only unsigned char values and EOF, so a negative char has to be cast first.
    std::transform(prefix.begin(), prefix.end(), prefix.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    const bool idCharacters = std::all_of(prefix.begin(), prefix.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-';
    });
    // Not echoed: the text may hold anything, and the caller has it.
    if (!idCharacters || prefix.size() > RunIdLength)
        throw noSuchRun(path_, "a run is named by its id, a prefix of it, or latest");
    if (prefix.size() < MinimumRunPrefix)
        throw noSuchRun(path_, "the prefix " + prefix + " is too short: give at least " +
                                   std::to_string(MinimumRunPrefix) + " characters of the run's id");
    // '~' sorts after every character of an id.
    Statement match(db_.get(), path_,
                    "SELECT uuid FROM run WHERE uuid >= ?1 AND uuid < ?1 || '~' ORDER BY uuid LIMIT 2");
    // The prefix 3fa94c gives the range from 3fa94c up to, but not including, 3fa94c~: every id
    // beginning so is inside, and 3fa94d… is past it. Two rows are enough to tell one match from
    // several.
    match.bind(1, std::string_view(prefix));
    if (!match.step())
        throw noSuchRun(path_, "no run has an id beginning " + prefix);
    // Copied out before the next step, which replaces the row.
    const std::string id = match.text(0);
    if (match.step())
        throw noSuchRun(path_, "the prefix " + prefix + " is ambiguous: it begins the ids " + id + " and " +
                                   match.text(0) + " (and perhaps more); give more characters");
    return id;
}

// Takes a whole id, such as resolve returns, and no prefix. The join needs the run's block as
// well, so a run row without one counts as not found.
Run Store::load(const std::string &id) const
{
    Statement head(db_.get(), path_,
                   std::string("SELECT ") + RunColumns +
                       ", r.id, b.bytes FROM run r JOIN run_block b ON b.run = r.id "
                       "WHERE r.uuid = ?1");
    head.bind(1, std::string_view(id));
    if (!head.step())
        throw noSuchRun(path_, "no run has the id " + id);
    Run run;
    readRun(head, run);
    // These two follow the columns of RunColumns, which take 0 to 12; a column added there moves
    // both.
    const std::int64_t key = head.integer(13);
    const std::string block = head.blob(14);
    run.block.assign(block.begin(), block.end());

    Statement records(db_.get(), path_, "SELECT slot, wavelength, power FROM record WHERE run = ?1 ORDER BY slot");
    records.bind(1, key);
    while (records.step()) {
        RunRecord r;
        r.slot = static_cast<int>(records.integer(0));
        r.wavelengthNm = static_cast<int>(records.integer(1));
        if (!records.isNull(2))
            r.powerHundredths = static_cast<int>(records.integer(2));
        run.records.push_back(r);
    }
    return run;
}

} // namespace druvin::history
