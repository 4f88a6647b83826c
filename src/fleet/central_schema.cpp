#include "fleet/central_schema.h"

#include <iterator>

#include "fleet/connection.h"
#include "fleet/error.h"

namespace druvin::fleet {

namespace {

// Step i brings version i to version i + 1; never changed once released.
const char *const Steps[] = {
    // 1: runs, their records and the records' tally per wavelength and
    // whole dBm (as a bench's history keeps it, with the squares for the
    // spread). Free texts hold the bench's bytes as escapedField writes
    // them: valid UTF-8 as it is, "\\" for a backslash, "\t", "\n", "\r"
    // and "\xNN" for control bytes and bytes that are not UTF-8. Records
    // and tallies are written only with their run, in its transaction: no
    // foreign key checks each of millions of rows.
    R"sql(
CREATE SCHEMA IF NOT EXISTS druvin;
CREATE TABLE druvin.schema_version (
    version integer NOT NULL,
    server uuid NOT NULL DEFAULT gen_random_uuid()
);
CREATE TABLE druvin.run (
    id uuid PRIMARY KEY,
    started_at text NOT NULL,
    ended_at text NOT NULL,
    started timestamptz NOT NULL,
    ended timestamptz NOT NULL,
    started_ms bigint NOT NULL,
    day date NOT NULL,
    station text NOT NULL,
    operator text,
    tester_description text NOT NULL,
    tester_serial text NOT NULL,
    tester_port text NOT NULL,
    program text NOT NULL,
    version text NOT NULL,
    source text NOT NULL CHECK (source IN ('cli', 'window')),
    decimal_separator text NOT NULL,
    records integer NOT NULL,
    block bytea NOT NULL,
    received_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX run_by_day ON druvin.run (day);
CREATE INDEX run_by_station ON druvin.run (station, day);
CREATE INDEX run_by_tester ON druvin.run (tester_serial, day);
CREATE TABLE druvin.record (
    run uuid NOT NULL,
    slot smallint NOT NULL,
    wavelength integer NOT NULL,
    power integer,
    PRIMARY KEY (run, slot)
);
CREATE TABLE druvin.tally (
    run uuid NOT NULL,
    wavelength integer NOT NULL,
    dbm integer NOT NULL,
    records bigint NOT NULL,
    numbers bigint NOT NULL,
    power_sum bigint,
    power_squares bigint,
    power_min integer,
    power_max integer,
    PRIMARY KEY (run, wavelength, dbm)
);
COMMENT ON COLUMN druvin.run.day IS 'the date of started_at: the day on the bench''s clock';
COMMENT ON COLUMN druvin.record.power IS 'hundredths of a dBm; NULL above the tester''s range';
)sql",
};
static_assert(std::size(Steps) == CentralVersion);

// One init at a time, across every program talking to the server.
constexpr const char *InitLock = "SELECT pg_advisory_xact_lock(7301151002)";

int versionOf(Connection &server, std::string *id)
{
    const Result exists =
        server.run("SELECT to_regclass('druvin.schema_version') IS NOT NULL", {}, "read its schema's version");
    if (exists.text(0, 0) != "t")
        return 0;
    const Result row = server.run("SELECT version, server FROM druvin.schema_version", {}, "read its schema's version");
    if (row.rows() != 1)
        throw FleetError(FleetError::Kind::Failed, "the central server's table druvin.schema_version holds " +
                                                       std::to_string(row.rows()) + " rows instead of one");
    if (id)
        *id = row.text(0, 1);
    return static_cast<int>(row.integer(0, 0));
}

FleetError newer(int version)
{
    return FleetError(FleetError::Kind::NewerSchema,
                      "the central server's schema is of version " + std::to_string(version) +
                          ", made by a newer program; this program knows up to version " +
                          std::to_string(CentralVersion) + " and leaves it alone");
}

} // namespace

InitOutcome initCentral(Connection &server)
{
    InitOutcome outcome;
    server.run("BEGIN", {}, "begin the schema's change");
    try {
        server.run(InitLock, {}, "lock the schema");
        outcome.from = versionOf(server, nullptr);
        if (outcome.from > CentralVersion)
            throw newer(outcome.from);
        for (int version = outcome.from; version < CentralVersion; ++version)
            server.run(Steps[version], {}, "make the schema's version " + std::to_string(version + 1));
        if (outcome.from == 0)
            server.run("INSERT INTO druvin.schema_version (version) VALUES ($1)", {std::to_string(CentralVersion)},
                       "record the schema's version");
        else if (outcome.from < CentralVersion)
            server.run("UPDATE druvin.schema_version SET version = $1", {std::to_string(CentralVersion)},
                       "record the schema's version");
        server.run("COMMIT", {}, "commit the schema");
    } catch (...) {
        server.rollback();
        throw;
    }
    outcome.to = CentralVersion;
    return outcome;
}

std::string requireCentral(Connection &server)
{
    std::string id;
    const int version = versionOf(server, &id);
    if (version == 0)
        throw FleetError(FleetError::Kind::NoSchema,
                         "the central server holds no Druvin schema yet; druvin-cli fleet init URL makes it");
    if (version > CentralVersion)
        throw newer(version);
    if (version < CentralVersion)
        throw FleetError(FleetError::Kind::OlderSchema,
                         "the central server's schema is of version " + std::to_string(version) +
                             "; druvin-cli fleet init URL brings it to version " + std::to_string(CentralVersion));
    return id;
}

} // namespace druvin::fleet
