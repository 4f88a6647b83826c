#include "fleet/central_schema.h"

#include <iterator>

#include "core/escaped_text.h"
#include "fleet/connection.h"
#include "fleet/error.h"
#include "fleet/transaction.h"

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
    // 2: runs are append-only, whatever rights a role was given: one row
    // of schema_version; each run records who sent it and in which
    // transaction (set here, whatever the bench sent: session_user, as SET
    // ROLE cannot change it; the top-level transaction, the same in a
    // savepoint, with its start, as a server restored from a dump into
    // another cluster gives the same ids again), and records and tallies
    // are refused for a run not inserted by the transaction inserting
    // them. Checked per statement over its new rows, COPY's too. Runs sent
    // before have no sender and can take nothing more.
    R"sql(
ALTER TABLE druvin.run ADD COLUMN pushed_by text, ADD COLUMN inserted_xact xid8;
CREATE UNIQUE INDEX schema_version_one_row ON druvin.schema_version ((true));
CREATE FUNCTION druvin.run_stamp() RETURNS trigger LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    NEW.pushed_by := session_user;
    NEW.inserted_xact := pg_current_xact_id();
    NEW.received_at := now();
    RETURN NEW;
END
$$;
CREATE TRIGGER run_stamp BEFORE INSERT ON druvin.run
    FOR EACH ROW EXECUTE FUNCTION druvin.run_stamp();
CREATE FUNCTION druvin.rows_of_own_runs() RETURNS trigger LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    other uuid;
BEGIN
    SELECT n.run INTO other FROM (SELECT DISTINCT run FROM new_rows) n
    WHERE NOT EXISTS (SELECT FROM druvin.run r WHERE r.id = n.run AND r.inserted_xact = pg_current_xact_id()
                                                   AND r.received_at = now())
    LIMIT 1;
    IF FOUND THEN
        RAISE EXCEPTION 'druvin.%: the run % was not inserted by this transaction', TG_TABLE_NAME, other
            USING ERRCODE = 'insufficient_privilege',
                  HINT = 'A run''s records and tallies are inserted with it, in its transaction.';
    END IF;
    RETURN NULL;
END
$$;
CREATE TRIGGER record_of_own_run AFTER INSERT ON druvin.record REFERENCING NEW TABLE AS new_rows
    FOR EACH STATEMENT EXECUTE FUNCTION druvin.rows_of_own_runs();
CREATE TRIGGER tally_of_own_run AFTER INSERT ON druvin.tally REFERENCING NEW TABLE AS new_rows
    FOR EACH STATEMENT EXECUTE FUNCTION druvin.rows_of_own_runs();
COMMENT ON COLUMN druvin.run.pushed_by IS 'the role that logged in to send the run; NULL: sent before version 2';
COMMENT ON COLUMN druvin.run.inserted_xact IS 'the transaction that inserted the run, the only one that may add its records and tallies';
COMMENT ON COLUMN druvin.run.received_at IS 'the start of the transaction that inserted the run, by the server''s clock';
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

void requireUtf8(Connection &server)
{
    const std::string encoding =
        server.run("SELECT current_setting('server_encoding')", {}, "read the database's encoding").text(0, 0);
    if (encoding != "UTF8")
        throw FleetError(FleetError::Kind::Failed,
                         "the central server's database is encoded in " + encoding +
                             ", which cannot hold every text a bench keeps; the central schema needs a database "
                             "encoded in UTF8 (CREATE DATABASE ... ENCODING 'UTF8' TEMPLATE template0)");
}

// The tables a bench inserts into; every table of the schema is read by
// benches and readers alike.
constexpr const char *BenchInserts = "druvin.run, druvin.record, druvin.tally";

// Gives `role` a bench's rights (or a reader's) and no others, then checks
// that no right it keeps through a role it belongs to (an owner, a
// superuser, pg_write_all_data) lets it change what is kept.
void grant(Connection &server, const std::string &role, bool bench)
{
    const std::string what = std::string("give the ") + (bench ? "bench" : "reader") + " role its rights";
    const std::string shown = "the role '" + role + "'";
    // The server's names are UTF-8: one that is not is no role's.
    const bool utf8 = validUtf8(role) == role;
    const Result names = server.run("SELECT quote_ident(rolname), quote_ident(current_database()) FROM pg_roles "
                                    "WHERE rolname = $1",
                                    {utf8 ? role : ""}, what);
    if (!utf8 || names.rows() != 1)
        throw FleetError(FleetError::Kind::Failed,
                         shown + " does not exist on the central server; its administrator makes it first "
                                 "(CREATE ROLE)");
    // Rights given to one of the server's own roles would go to everyone in it.
    if (role.rfind("pg_", 0) == 0)
        throw FleetError(FleetError::Kind::Failed,
                         shown + " is one of the server's own roles; its administrator makes one for the line");
    const std::string name = names.text(0, 0), database = names.text(0, 1);
    std::string sql = "REVOKE ALL ON ALL TABLES IN SCHEMA druvin FROM " + name + "; REVOKE ALL ON SCHEMA druvin FROM " +
                      name + "; GRANT CONNECT" + (bench ? ", TEMPORARY" : "") + " ON DATABASE " + database + " TO " +
                      name + "; GRANT USAGE ON SCHEMA druvin TO " + name +
                      "; GRANT SELECT ON ALL TABLES IN SCHEMA druvin TO " + name;
    if (bench)
        sql += std::string("; GRANT INSERT ON ") + BenchInserts + " TO " + name;
    server.run(sql, {}, what);
    const Result left = server.run(
        "SELECT m.rolname, c.relname, CASE WHEN m.rolsuper THEN 'is a superuser' "
        "WHEN m.oid = n.nspowner THEN 'owns the schema druvin' WHEN m.oid = c.relowner THEN 'owns druvin.' || "
        "c.relname "
        "ELSE 'holds ' || p.privilege || ' on druvin.' || c.relname END "
        "FROM pg_roles m CROSS JOIN pg_namespace n JOIN pg_class c ON c.relnamespace = n.oid AND c.relkind = 'r' "
        "CROSS JOIN unnest(ARRAY['INSERT', 'UPDATE', 'DELETE', 'TRUNCATE', 'REFERENCES', 'TRIGGER']) p(privilege) "
        "WHERE n.nspname = 'druvin' AND pg_has_role($1, m.oid, 'MEMBER') "
        "AND (m.rolsuper OR m.oid = c.relowner OR m.oid = n.nspowner "
        "OR has_table_privilege(m.oid, c.oid, p.privilege)) "
        "AND NOT ($2 AND p.privilege = 'INSERT' AND c.oid = ANY (string_to_array($3, ', ')::regclass[])) "
        "ORDER BY m.rolsuper DESC, m.oid IN (n.nspowner, c.relowner) DESC, m.rolname <> $1, 1, 2 LIMIT 1",
        {role, bench ? "t" : "f", BenchInserts}, what);
    if (left.rows() > 0) {
        const std::string through = left.text(0, 0) == role ? "" : " through the role '" + left.text(0, 0) + "'";
        throw FleetError(FleetError::Kind::Failed,
                         shown + through + " " + left.text(0, 2) +
                             (bench ? "; a bench role may only add runs" : "; a reader role may only read"));
    }
}

} // namespace

InitOutcome initCentral(Connection &server, const CentralRoles &roles, int to)
{
    InitOutcome outcome;
    Transaction change(server, "BEGIN", "begin the schema's change");
    server.run(InitLock, {}, "lock the schema");
    requireUtf8(server);
    outcome.from = versionOf(server, nullptr);
    if (outcome.from > to)
        throw newer(outcome.from);
    for (int version = outcome.from; version < to; ++version)
        server.run(Steps[version], {}, "make the schema's version " + std::to_string(version + 1));
    if (outcome.from == 0)
        server.run("INSERT INTO druvin.schema_version (version) VALUES ($1)", {std::to_string(to)},
                   "record the schema's version");
    else if (outcome.from < to)
        server.run("UPDATE druvin.schema_version SET version = $1", {std::to_string(to)},
                   "record the schema's version");
    if (!roles.bench.empty())
        grant(server, roles.bench, true);
    if (!roles.reader.empty())
        grant(server, roles.reader, false);
    change.commit("commit the schema");
    outcome.to = to;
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
