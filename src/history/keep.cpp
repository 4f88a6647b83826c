// Keeping a run: one transaction that writes the run, its block, its
// records and their tally, or nothing.
#include <map>
#include <utility>

#include "core/protocol.h"
#include "history/error.h"
#include "history/run_id.h"
#include "history/run_records.h"
#include "history/statement.h"
#include "history/store.h"
#include "history/tally.h"
#include "history/timestamp.h"
#include "history/transaction.h"

namespace druvin::history {

namespace {

// The count in records takes in over-range records, while numbers counts just those with a power.
// While numbers is 0, min and max mean nothing.
struct Tally {
    long long records = 0, numbers = 0, sum = 0, squares = 0;
    int min = 0, max = 0;
};

// Groups records by wavelength and whole dBm, with over-range ones under OverRangeDbm. Two records
// of -150 and -110 that share a key give records 2, numbers 2, sum -260, squares 34600, min -150
// and max -110.
std::map<std::pair<int, int>, Tally> tallies(const std::vector<RunRecord> &records)
{
    std::map<std::pair<int, int>, Tally> out;
    for (const RunRecord &r : records) {
        const int dbm = r.powerHundredths ? floorDbm(*r.powerHundredths) : OverRangeDbm;
        Tally &t = out[{r.wavelengthNm, dbm}];
        ++t.records;
        // An over-range record has no power to add, so it is counted in records and goes no
        // further.
        if (!r.powerHundredths)
            continue;
        const int p = *r.powerHundredths;
        // The first number replaces the initial 0, which would otherwise stay as the maximum of a
        // group of negative powers. This relies on numbers being raised last.
        t.min = t.numbers == 0 || p < t.min ? p : t.min;
        t.max = t.numbers == 0 || p > t.max ? p : t.max;
        t.sum += p;
        // Widened before multiplying, so that the product is not formed in int.
        t.squares += static_cast<long long>(p) * p;
        ++t.numbers;
    }
    return out;
}

HistoryError badRun(const std::string &path, const std::string &why)
{
    return HistoryError(HistoryError::Kind::BadRun, path + ": cannot keep the run: " + why);
}

} // namespace

// Checks and decodes the whole run before the transaction begins, so a run refused by these checks
// never takes the write lock. The commit comes last, after the run, block, records and tallies are
// all written.
void Store::keepOnce(const Run &run)
{
    if (!isRunId(run.id))
        throw badRun(path_, "its id is not a lower-case UUID");
    // This must come before blockRecords, which is handed a bare pointer and cannot check the
    // length itself.
    if (run.block.size() != static_cast<std::size_t>(BlockLength))
        throw badRun(path_, "its block holds " + std::to_string(run.block.size()) + " bytes, not " +
                                std::to_string(BlockLength));
    // Both forms of each time are stored: the milliseconds compare instants across UTC offsets,
    // while the text keeps the bench's own date, which grouping by day reads.
    const std::optional<std::int64_t> started = utcMilliseconds(run.startedAt);
    const std::optional<std::int64_t> ended = utcMilliseconds(run.endedAt);
    if (!started || !ended)
        throw badRun(path_, "its start or end time is not an ISO 8601 time with a UTC offset");
    const std::vector<RunRecord> records = blockRecords(run.block.data());

    // IMMEDIATE takes SQLite's write lock at once, so another writer is met here and not halfway
    // through the inserts.
    Transaction keeping(db_.get(), path_, "BEGIN IMMEDIATE");
    Statement insertRun(db_.get(), path_,
                        "INSERT INTO run (uuid, started_at, ended_at, started_ms, ended_ms, station, operator, "
                        "tester_description, tester_serial, tester_port, program, version, source, "
                        "decimal_separator, records) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
                        "?13, ?14, ?15) RETURNING id");
    insertRun.bind(1, run.id).bind(2, run.startedAt).bind(3, run.endedAt).bind(4, *started).bind(5, *ended);
    insertRun.bind(6, run.station).bindOptional(7, run.operatorName).bind(8, run.tester.description);
    insertRun.bind(9, run.tester.serial).bind(10, run.tester.port).bind(11, run.program).bind(12, run.version);
    insertRun.bind(13, sourceText(run.source)).bind(14, std::string_view(&run.decimalSeparator, 1));
    insertRun.bind(15, static_cast<std::int64_t>(records.size()));
    if (!insertRun.step())
        throw badRun(path_, "the history gave no number for it");
    // The key has to be read while the statement stands on its returned row. The second step then
    // runs the statement to its end, since SQLite refuses to commit while a writing statement is
    // in progress.
    const std::int64_t key = insertRun.integer(0);
    insertRun.step();

    Statement block(db_.get(), path_, "INSERT INTO run_block (run, bytes) VALUES (?1, ?2)");
    block.bind(1, key).bindBlob(2, run.block.data(), run.block.size());
    block.step();

    Statement record(db_.get(), path_, "INSERT INTO record (run, slot, wavelength, power) VALUES (?1, ?2, ?3, ?4)");
    for (const RunRecord &r : records) {
        record.bind(1, key).bind(2, std::int64_t{r.slot}).bind(3, std::int64_t{r.wavelengthNm});
        // Over range is stored as NULL because 0 is a real power, 0.00 dBm. The squares figured
        // from records in groupTalliesNow leave these rows out by the same NULL.
        if (r.powerHundredths)
            record.bind(4, std::int64_t{*r.powerHundredths});
        else
            record.bindNull(4);
        record.step();
        record.reset();
    }

    Statement tally(db_.get(), path_,
                    "INSERT INTO tally (run, wavelength, dbm, records, numbers, power_sum, power_min, power_max) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    Statement square(db_.get(), path_,
                     "INSERT INTO tally_square (run, wavelength, dbm, power_squares) VALUES (?1, ?2, ?3, ?4)");
    // The map holds each pair of wavelength and dBm once, so a run gets one tally row per pair.
    for (const auto &[where, t] : tallies(records)) {
        tally.bind(1, key).bind(2, std::int64_t{where.first}).bind(3, std::int64_t{where.second});
        tally.bind(4, std::int64_t{t.records}).bind(5, std::int64_t{t.numbers});
        if (t.numbers > 0)
            tally.bind(6, std::int64_t{t.sum}).bind(7, std::int64_t{t.min}).bind(8, std::int64_t{t.max});
        tally.step();
        tally.reset();
        if (t.numbers > 0) {
            square.bind(1, key).bind(2, std::int64_t{where.first}).bind(3, std::int64_t{where.second});
            square.bind(4, std::int64_t{t.squares});
            square.step();
            square.reset();
        }
    }
    keeping.commit();
}

} // namespace druvin::history
