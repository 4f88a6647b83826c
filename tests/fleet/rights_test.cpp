// The rights fleet init gives and the rules the schema keeps by itself:
// benches add runs, each with its records and tallies in one transaction,
// and change nothing else; readers only read.
#include "fleet/central_schema.h"
#include "fleet/error.h"
#include "tests/fleet/support.h"

namespace druvin::fleet::testing {

namespace {

// Checks the rights by making a central database with the init command and running statements as
// different server roles. SetUp creates the roles, and as() gives the address of the test's
// database for one of them. The first test pushes runs, takes kept() as a snapshot, tries what
// must be refused and compares again before adding a run that must be accepted. The second gives
// init roles it must refuse, then a name full of SQL.
constexpr const char *Hostile = "we\"ird role; DROP TABLE druvin.run; --\xc3\xa9";

// A run inserted by hand, claiming another sender and transaction.
std::string forgedRun(const std::string &id)
{
    // Names bench_a and transaction 1 whoever runs it, so other values in the stored row show that
    // the server set them. The id is joined into the text as it stands and must hold no quote.
    return "INSERT INTO druvin.run (id, started_at, ended_at, started, ended, started_ms, day, station, "
           "tester_description, tester_serial, tester_port, program, version, source, decimal_separator, records, "
           "block, pushed_by, inserted_xact) VALUES ('" +
           id +
           "', '2026-03-01T10:00:00.000Z', '2026-03-01T10:00:01.000Z', '2026-03-01T10:00:00Z', "
           "'2026-03-01T10:00:01Z', 1772359200000, '2026-03-01', 'forged', 'd', 's', 'p', 'druvin', '1', 'cli', "
           "'.', 1, '\\x00', 'bench_a', '1')";
}

class RightsTest : public FleetTest {
protected:
    // One DO block takes effect whole or not at all, so finding 'benches' shows that the other
    // roles exist too. The last role is Hostile as an SQL identifier, its double quote doubled and
    // its final two bytes outside the raw string, where escapes are read. Change the two together.
    void SetUp() override
    {
        FleetTest::SetUp();
        // Roles belong to the whole server, which the tests of one program share.
        server().execute("postgres", std::string(R"sql(
DO $$ BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'benches') THEN
        CREATE ROLE benches NOLOGIN;
        CREATE ROLE bench_a LOGIN IN ROLE benches;
        CREATE ROLE bench_b LOGIN IN ROLE benches;
        CREATE ROLE quality LOGIN;
        CREATE ROLE writes_all LOGIN IN ROLE pg_write_all_data;
        CREATE ROLE tally_owner NOLOGIN;
        CREATE ROLE in_tally_owner LOGIN IN ROLE tally_owner;
        CREATE ROLE "we""ird role; DROP TABLE druvin.run; --)sql") +
                                         "\xc3\xa9" + R"sql(" LOGIN;
    END IF;
END $$)sql");
    }

    std::string as(const std::string &role) const { return server().url(database_, role); }

    // What a bench could have falsified, in one line.
    std::string kept()
    {
        // Text joined with a null is null in SQL, so the sums have a coalesce; the station list
        // has none, and the whole line is null until a run exists. Ordering by id makes two
        // readings of the same rows equal.
        Connection db(url());
        return db
            .run("SELECT (SELECT count(*) FROM druvin.schema_version) || ' ' || (SELECT count(*) FROM "
                 "druvin.run) || ' ' || (SELECT count(*) || ' ' || coalesce(sum(power), 0) FROM druvin.record) "
                 "|| ' ' || (SELECT coalesce(sum(records), 0) || ' ' || coalesce(sum(numbers), 0) FROM "
                 "druvin.tally) || ' ' || (SELECT string_agg(station || coalesce(pushed_by, '-'), ',' ORDER "
                 "BY id) FROM druvin.run)",
                 {}, "look")
            .text(0, 0);
    }
};

TEST_F(RightsTest, BenchesAddRunsAndChangeNothingElseReadersOnlyRead)
{
    const CliResult init = runCli({"fleet", "init", url(), "--bench-role", "benches", "--reader-role", "quality"});
    ASSERT_EQ(init.status, 0) << init.err;
    EXPECT_EQ(init.out, "made the central schema, version 2\nthe role 'benches' may add runs and read them\n"
                        "the role 'quality' may read the runs\n");
    const std::string history = bench("bench-1", 2);
    const CliResult pushed = runCli({"history", "push", as("bench_a"), "--history", history});
    ASSERT_EQ(pushed.status, 0) << pushed.err;
    EXPECT_EQ(pushed.out, "sent 2 runs\n");
    const std::string a = history::Store::openForReading(history).list().at(0).id;
    const std::string before = kept();
    EXPECT_NE(before.find("bench-1bench_a,bench-1bench_a"), std::string::npos) << before;

    const std::string mine = "00000000-0000-4000-8000-00000000000b";
    const std::string record = "INSERT INTO druvin.record VALUES ('" + a + "', 3000, 1310, 500)";
    // The figures agree with one another, 1000 powers of 500 giving the sum 500000 and squares
    // 250000000, so bad arithmetic cannot be why it is refused.
    const std::string tally = "INSERT INTO druvin.tally VALUES ('" + a +
                              "', 1310, 5, 1000, 1000, 500000, "
                              "250000000, 500, 500)";
    // Two of these first add a run of the role's own, since a fresh run in the transaction must
    // not open an older one to new rows. The last runs as a superuser, whom no missing right
    // stops, so only a rule of the table can refuse it.
    const struct {
        const char *role;
        std::string sql;
    } attacks[] = {
        {"bench_b", "INSERT INTO druvin.schema_version (version) VALUES (2)"},
        {"bench_b", record},
        {"bench_b", tally},
        {"bench_b", "BEGIN; " + forgedRun(mine) + "; " + record + "; COMMIT"},
        {"bench_b", "BEGIN; " + forgedRun(mine) + "; SAVEPOINT s; " + tally + "; RELEASE s; COMMIT"},
        {"bench_a", record}, // its own run, but sent in an earlier transaction
        {"bench_b", "UPDATE druvin.run SET station = 'bench-2'"},
        {"bench_b", "UPDATE druvin.tally SET numbers = 0"},
        {"bench_b", "DELETE FROM druvin.record"},
        {"bench_b", "TRUNCATE druvin.tally"},
        {"bench_b", "ALTER TABLE druvin.tally DISABLE TRIGGER ALL"},
        {"bench_b", "SET session_replication_role = replica"},
        {"bench_b", "DROP TABLE druvin.schema_version"},
        {"bench_b", "DROP TRIGGER record_of_own_run ON druvin.record"},
        {"bench_b", "CREATE TRIGGER mine BEFORE INSERT ON druvin.record FOR EACH ROW EXECUTE FUNCTION "
                    "druvin.run_stamp()"},
        {"quality", forgedRun(mine)},
        {"quality", record},
        {"quality", "DELETE FROM druvin.run"},
        {PgServer::Superuser, "INSERT INTO druvin.schema_version (version) VALUES (2)"},
    };
    for (const auto &attack : attacks) {
        Connection db(as(attack.role));
        EXPECT_THROW(db.run(attack.sql, {}, "attack"), FleetError) << attack.role << ": " << attack.sql;
        // A list starting with BEGIN fails before its COMMIT and leaves its transaction open.
        db.rollback();
    }
    {
        Connection db(as("bench_b"));
        // COPY is a separate way in, but PostgreSQL fires row triggers for it as for INSERT.
        EXPECT_THROW(
            db.copyIn("COPY druvin.tally FROM STDIN", a + "\t1550\t5\t1\t1\t500\t250000\t500\t500\n", "attack"),
            FleetError);
    }
    // A run restored from a dump into another cluster, whose transaction
    // id the server gives again: the id alone does not make it this
    // transaction's.
    {
        // The update itself must succeed, hence the test's own connection. The rollback puts the
        // old id back before the snapshots are compared.
        Connection db(url());
        db.run("BEGIN; UPDATE druvin.run SET inserted_xact = pg_current_xact_id() WHERE id = '" + a + "'", {},
               "restore");
        EXPECT_THROW(db.run(record, {}, "attack"), FleetError);
        db.rollback();
    }
    EXPECT_EQ(kept(), before);

    // A run, its records and tallies in one transaction: taken, its sender
    // and transaction the server's, not the statement's.
    Connection db(as("bench_b"));
    // One power of -100 makes a tally of one record and one number, sum -100, squares 10000.
    // PostgreSQL gives a savepoint that writes a transaction id of its own, yet the record written
    // in it must count as part of the run's transaction.
    db.run("BEGIN; " + forgedRun(mine) + "; SAVEPOINT s; INSERT INTO druvin.record VALUES ('" + mine +
               "', 0, 1310, -100); RELEASE s; INSERT INTO druvin.tally VALUES ('" + mine +
               "', 1310, -1, 1, 1, -100, 10000, -100, -100); COMMIT",
           {}, "add a run");
    const Result stamped =
        db.run("SELECT pushed_by, inserted_xact <> '1' FROM druvin.run WHERE id = $1", {mine}, "look");
    EXPECT_EQ(stamped.text(0, 0), "bench_b");
    EXPECT_EQ(stamped.text(0, 1), "t");
    Connection reader(as("quality"));
    EXPECT_EQ(reader.run("SELECT count(*) FROM druvin.record", {}, "read").integer(0, 0),
              count("SELECT count(*) FROM druvin.record"));
    const CliResult summary = runCli({"fleet", "summary", "--database", as("quality")});
    EXPECT_EQ(summary.status, 0) << summary.err;
}

TEST_F(RightsTest, InitGivesRightsOnlyToRolesThatCanBeHeldToThem)
{
    // Status 1 is a refusal after asking the server, 2 a contradiction within the arguments. Names
    // with control bytes or invalid UTF-8 must come back escaped, or the raw bytes would reach the
    // terminal. writes_all holds INSERT through a membership, not a grant of its own.
    const struct {
        std::string bench, reader;
        int status;
        std::string said;
    } cases[] = {
        {"no_such_role", "", 1, "the role 'no_such_role' does not exist on the central server"},
        {"", "no\x1b[31msuch", 1, "the role 'no\\x1B[31msuch' does not exist"},
        {"\xff\xfe", "", 1, "the role '\\xFF\\xFE' does not exist"},
        {PgServer::Superuser, "", 1, "the role 'druvin_admin' is a superuser; a bench role may only add runs"},
        {"", "writes_all", 1, "holds INSERT on druvin."},
        {"pg_read_all_data", "", 1, "the role 'pg_read_all_data' is one of the server's own roles"},
        {"benches", "benches", 2, "name the same role 'benches'"},
        {Hostile, "", 0, ""},
    };
    // The one accepted role has to stay last: its init makes the schema, and a refused case after
    // it would find one where none is expected.
    for (const auto &c : cases) {
        std::vector<std::string> args = {"fleet", "init", url()};
        for (const auto &[option, role] : {std::pair("--bench-role", c.bench), std::pair("--reader-role", c.reader)})
            if (!role.empty())
                args.insert(args.end(), {option, role});
        const CliResult result = runCli(args);
        EXPECT_EQ(result.status, c.status) << c.bench << c.reader << ": " << result.err;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        // Refused, nothing was made.
        EXPECT_EQ(count("SELECT count(*) FROM pg_namespace WHERE nspname = 'druvin'"), c.status == 0 ? 1 : 0);
    }
    Connection db(url());
    // The name goes in as a parameter and needs no quoting here. The joined answers must read tf:
    // INSERT held on druvin.record, not on druvin.schema_version.
    const Result rights = db.run("SELECT has_table_privilege($1, 'druvin.record', 'INSERT'), "
                                 "has_table_privilege($1, 'druvin.schema_version', 'INSERT')",
                                 {Hostile}, "look");
    EXPECT_EQ(rights.text(0, 0) + rights.text(0, 1), "tf");
    // A member of a table's owner could turn its rules off.
    server().execute(database_, "ALTER TABLE druvin.tally OWNER TO tally_owner");
    // Needs the schema made by the last case. in_tally_owner owns nothing by itself; ownership
    // reaches it through its membership, so the message has to name both roles.
    const CliResult owner = runCli({"fleet", "init", url(), "--bench-role", "in_tally_owner"});
    EXPECT_EQ(owner.status, 1);
    EXPECT_NE(owner.err.find("the role 'in_tally_owner' through the role 'tally_owner' owns druvin.tally"),
              std::string::npos)
        << owner.err;
    EXPECT_EQ(count("SELECT count(*) FROM pg_roles WHERE rolname = 'benches'"), 1);
}

} // namespace

} // namespace druvin::fleet::testing
