#include "history/schema.h"

#include <iterator>

#include "history/error.h"
#include "history/statement.h"
#include "history/transaction.h"

namespace druvin::history {

namespace {

// Step i brings version i to version i + 1. A step is never changed once
// released: later versions add steps.
const char *const Steps[] = {
    // 1: runs, their blocks and their records.
    // Times are ISO 8601 texts as given, with milliseconds since 1970 UTC
    // beside them to sort and filter by. The block has a table of its own, so
    // that listing runs reads none of it.
    R"sql(
CREATE TABLE run (
    id INTEGER PRIMARY KEY,
    uuid TEXT NOT NULL UNIQUE,
    started_at TEXT NOT NULL,
    ended_at TEXT NOT NULL,
    started_ms INTEGER NOT NULL,
    ended_ms INTEGER NOT NULL,
    station TEXT NOT NULL,
    operator TEXT,
    tester_description TEXT NOT NULL,
    tester_serial TEXT NOT NULL,
    tester_port TEXT NOT NULL,
    program TEXT NOT NULL,
    version TEXT NOT NULL,
    source TEXT NOT NULL CHECK (source IN ('cli', 'window')),
    decimal_separator TEXT NOT NULL CHECK (length(CAST(decimal_separator AS BLOB)) = 1),
    records INTEGER NOT NULL
);
CREATE INDEX run_by_start ON run (started_ms, id);
CREATE TABLE run_block (
    run INTEGER PRIMARY KEY REFERENCES run (id),
    bytes BLOB NOT NULL
);
-- One row per occupied slot: wavelength in nm, power in hundredths of a dBm
-- (NULL: above the tester's range).
CREATE TABLE record (
    run INTEGER NOT NULL REFERENCES run (id),
    slot INTEGER NOT NULL,
    wavelength INTEGER NOT NULL,
    power INTEGER,
    PRIMARY KEY (run, slot)
) WITHOUT ROWID;
-- The records of a run counted per wavelength and whole dBm (the floor of
-- the power; over-range records under a dbm above any number's, counted as
-- records but not as numbers), so
-- that a summary over many runs, grading at whole-dBm thresholds included,
-- reads a few rows per run instead of every record.
CREATE TABLE tally (
    run INTEGER NOT NULL REFERENCES run (id),
    wavelength INTEGER NOT NULL,
    dbm INTEGER NOT NULL,
    records INTEGER NOT NULL,
    numbers INTEGER NOT NULL,
    power_sum INTEGER,
    power_min INTEGER,
    power_max INTEGER,
    PRIMARY KEY (run, wavelength, dbm)
) WITHOUT ROWID;
)sql",
    // 2: the sum of the squared powers per tally row, for the spread of the
    // powers, filled in for the runs kept before; and which runs each central
    // server (by its id) has acknowledged, so a push need not resend them.
    R"sql(
CREATE TABLE tally_square (
    run INTEGER NOT NULL REFERENCES run (id),
    wavelength INTEGER NOT NULL,
    dbm INTEGER NOT NULL,
    power_squares INTEGER NOT NULL,
    PRIMARY KEY (run, wavelength, dbm)
) WITHOUT ROWID;
INSERT INTO tally_square (run, wavelength, dbm, power_squares)
    SELECT run, wavelength, CASE WHEN power >= 0 THEN power / 100 ELSE -((99 - power) / 100) END, sum(power * power)
    FROM record WHERE power IS NOT NULL GROUP BY 1, 2, 3;
CREATE TABLE pushed (
    server TEXT NOT NULL,
    run INTEGER NOT NULL REFERENCES run (id),
    PRIMARY KEY (server, run)
) WITHOUT ROWID;
)sql",
};
static_assert(std::size(Steps) == SchemaVersion);

} // namespace

int schemaVersion(sqlite3 *db, const std::string &file)
{
    Statement version(db, file, "PRAGMA user_version");
    return version.step() ? static_cast<int>(version.integer(0)) : 0;
}

void requireKnownVersion(int version, const std::string &file)
{
    if (version > SchemaVersion)
        throw HistoryError(HistoryError::Kind::NewerVersion,
                           file + ": the history is of version " + std::to_string(version) +
                               ", written by a newer program; this program knows up to version " +
                               std::to_string(SchemaVersion) + " and leaves it alone");
}

void migrate(sqlite3 *db, const std::string &file)
{
    // Looked at without the lock first: a file up to date needs no write.
    int version = schemaVersion(db, file);
    requireKnownVersion(version, file);
    if (version == SchemaVersion)
        return;
    Transaction migration(db, file, "BEGIN IMMEDIATE");
    version = schemaVersion(db, file);
    requireKnownVersion(version, file);
    for (; version < SchemaVersion; ++version) {
        execute(db, file, Steps[version]);
        execute(db, file, ("PRAGMA user_version = " + std::to_string(version + 1)).c_str());
    }
    migration.commit();
}

} // namespace druvin::history
