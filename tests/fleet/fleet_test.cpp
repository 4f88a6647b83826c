#include <sqlite3.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iterator>
#include <thread>

#include "core/escaped_text.h"
#include "fleet/central_schema.h"
#include "fleet/error.h"
#include "fleet/push.h"
#include "tests/fleet/support.h"

namespace druvin::fleet::testing {

CliResult runCli(const std::vector<std::string> &args, const std::map<std::string, std::string> &environment,
                 const std::function<bool()> &killAfter)
{
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    std::vector<std::string> words = {"/usr/bin/timeout", "120", DRUVIN_CLI};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        if (!environment.count(std::string(*e).substr(0, std::string(*e).find('='))))
            env.emplace_back(*e);
    for (const auto &[name, value] : environment)
        env.push_back(name + "=" + value);
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::setpgid(0, 0);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    CliResult result;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    bool killed = false;
    while (open > 0) {
        ::poll(fds, 2, 10);
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            }
        }
        if (killAfter && !killed && killAfter()) {
            ::kill(-pid, SIGKILL); // timeout and druvin-cli both
            killed = true;
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (killed)
        result.status = -1;
    return result;
}

void FleetTest::SetUp()
{
    database_ = server().createDatabase();
}

void FleetTest::keep(const std::string &path, const history::Run &run)
{
    history::OpenOptions options;
    options.durable = false;
    history::Store::openForKeeping(path, options).keep(run);
}

std::string FleetTest::bench(const std::string &name, int runs, int seed)
{
    const std::string path = folder_.file(name + ".sqlite");
    history::OpenOptions options;
    options.durable = false;
    history::Store store = history::Store::openForKeeping(path, options);
    for (int i = 0; i < runs; ++i) {
        history::Run run = history::fixtures::sampleRun(history::fixtures::fullBlock(seed + i));
        run.station = name;
        store.keep(run);
    }
    return path;
}

long long FleetTest::count(const std::string &sql)
{
    Connection db(url());
    return db.run(sql, {}, "count").integer(0, 0);
}

namespace {

using history::Store;

class CentralSchemaTest : public FleetTest {};

TEST_F(CentralSchemaTest, InitMakesThenKeepsAndRefusesANewerSchema)
{
    CliResult made = runCli({"fleet", "init", url()});
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, "made the central schema, version 2\n");
    CliResult again = runCli({"fleet", "init", url()});
    EXPECT_EQ(again.out, "the central schema is of version 2 already\n");

    server().execute(database_, "UPDATE druvin.schema_version SET version = 99");
    const std::string newer = "the central server's schema is of version 99, made by a newer program; this program "
                              "knows up to version 2 and leaves it alone";
    const std::string history = bench("bench-1", 1);
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"fleet", "init", url()}, {"history", "push", url(), "--history", history},
          {"fleet", "summary", "--database", url()}}) {
        const CliResult refused = runCli(args);
        EXPECT_EQ(refused.status, 1) << args[1];
        EXPECT_EQ(refused.err, "druvin-cli: " + newer + "\n") << args[1];
    }
    EXPECT_EQ(count("SELECT count(*) FROM druvin.run"), 0);
}

TEST_F(CentralSchemaTest, AVersionOneServerKeepsItsRunsAndGetsTheRules)
{
    {
        Connection db(url());
        initCentral(db, {}, 1);
    }
    // Runs as a program of version 1 pushed them.
    const std::string old = bench("bench-1", 2);
    server().execute(database_, "UPDATE druvin.schema_version SET version = 2");
    ASSERT_EQ(runCli({"history", "push", url(), "--history", old}).status, 0);
    server().execute(database_, "UPDATE druvin.schema_version SET version = 1");
    const long long records = count("SELECT count(*) FROM druvin.record");

    const CliResult migrated = runCli({"fleet", "init", url()});
    EXPECT_EQ(migrated.status, 0) << migrated.err;
    EXPECT_EQ(migrated.out, "brought the central schema from version 1 to 2\n");
    EXPECT_EQ(count("SELECT count(*) FROM druvin.run WHERE pushed_by IS NULL AND inserted_xact IS NULL"), 2);
    EXPECT_EQ(count("SELECT count(*) FROM druvin.record"), records);
    const std::string run = Store::openForReading(old).list().at(0).id;
    Connection db(url());
    EXPECT_THROW(db.run("INSERT INTO druvin.record VALUES ($1, 3000, 1310, 0)", {run}, "add to an old run"),
                 FleetError);
    EXPECT_THROW(db.run("INSERT INTO druvin.schema_version (version) VALUES (2)", {}, "add a version"), FleetError);
    const CliResult pushed = runCli({"history", "push", url(), "--history", bench("bench-2", 1, 50)});
    EXPECT_EQ(pushed.out, "sent 1 run\n") << pushed.err;
    EXPECT_EQ(count("SELECT count(*) FROM druvin.run WHERE pushed_by = 'druvin_admin'"), 1);
}

TEST_F(CentralSchemaTest, InitRefusesADatabaseNotEncodedInUtf8)
{
    const std::string latin = database_ + "_latin1";
    server().execute("postgres", "CREATE DATABASE " + latin +
                                     " ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0");
    const CliResult result = runCli({"fleet", "init", server().url(latin)});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("database is encoded in LATIN1"), std::string::npos) << result.err;
    Connection db(server().url(latin));
    EXPECT_EQ(db.run("SELECT count(*) FROM pg_namespace WHERE nspname = 'druvin'", {}, "look").integer(0, 0), 0);
}

TEST_F(CentralSchemaTest, TheServersNoticesAreToldOnlyWithAFailure)
{
    // An empty schema "druvin" made by the administrator: the server notes it and init goes on.
    server().execute(database_, "CREATE SCHEMA druvin");
    const CliResult quiet = runCli({"fleet", "init", url()});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    const std::string other = server().createDatabase();
    server().execute(other, "CREATE SCHEMA druvin; CREATE TABLE druvin.run (id integer)");
    const CliResult failed = runCli({"fleet", "init", server().url(other)});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("relation \"run\" already exists"), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find("schema \"druvin\" already exists, skipping"), std::string::npos) << failed.err;
}

TEST_F(CentralSchemaTest, APushBeforeInitSaysWhatToDo)
{
    const CliResult result = runCli({"history", "push", url(), "--history", bench("bench-1", 1)});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("holds no Druvin schema yet; druvin-cli fleet init URL makes it"), std::string::npos)
        << result.err;
}

class PushTest : public FleetTest {
protected:
    void SetUp() override
    {
        FleetTest::SetUp();
        Connection db(url());
        initCentral(db);
    }

    // Every run of the histories is on the server once, with all its records.
    void expectExactlyOnce(const std::vector<std::string> &histories)
    {
        long long runs = 0, records = 0;
        for (const std::string &path : histories)
            for (const history::Run &run : Store::openForReading(path).list()) {
                ++runs;
                records += run.recordCount;
                Connection db(url());
                const Result row = db.run("SELECT count(*), max(records) FROM druvin.run WHERE id = $1",
                                          {run.id}, "look");
                EXPECT_EQ(row.integer(0, 0), 1) << run.id;
            }
        EXPECT_EQ(count("SELECT count(*) FROM druvin.run"), runs);
        EXPECT_EQ(count("SELECT count(*) FROM druvin.record"), records);
        EXPECT_EQ(count("SELECT sum(records) FROM druvin.tally"), records);
    }
};

TEST_F(PushTest, TwoBenchesPushingTwiceSendEveryRunOnce)
{
    const std::string one = bench("bench-1", 3, 0), two = bench("bench-2", 2, 100);
    const std::vector<std::pair<std::string, std::string>> pushes = {
        {one, "sent 3 runs\n"}, {two, "sent 2 runs\n"}, {one, "sent 0 runs\n"}, {two, "sent 0 runs\n"}};
    for (const auto &[history, said] : pushes) {
        const CliResult result = runCli({"history", "push", url(), "--history", history});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, said);
    }
    expectExactlyOnce({one, two});

    // A history that forgot what the server acknowledged: nothing is duplicated.
    keep(one, history::fixtures::sampleRun(history::fixtures::fullBlock(7)));
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(one.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "DELETE FROM pushed", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    const CliResult result = runCli({"history", "push", url(), "--history", one});
    EXPECT_EQ(result.out, "sent 1 run; the server held 3 more already\n") << result.err;
    expectExactlyOnce({one, two});
}

TEST_F(PushTest, AnEmptyOrMissingHistorySendsNothing)
{
    // Nothing kept yet where no history is named; an empty one named.
    const std::string home = folder_.file("home");
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    const std::map<std::string, std::string> fresh = {{"HOME", home}, {"XDG_DATA_HOME", ""}, {"DRUVIN_HISTORY", ""}};
    for (const auto &[args, environment] :
         {std::pair{std::vector<std::string>{"history", "push", url()}, fresh},
          std::pair{std::vector<std::string>{"history", "push", url(), "--history", bench("empty", 0)},
                    std::map<std::string, std::string>{}}}) {
        const CliResult result = runCli(args, environment);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "sent 0 runs\n");
    }
    EXPECT_EQ(::access((home + "/.local").c_str(), F_OK), -1);

    // A history named that is not there is a mistake, not "0 runs".
    const CliResult typo = runCli({"history", "push", url(), "--history", folder_.file("none.sqlite")});
    EXPECT_EQ(typo.status, 1);
    EXPECT_EQ(typo.out, "");
    EXPECT_EQ(typo.err, "druvin-cli: " + folder_.file("none.sqlite") + ": no history is kept there\n");
    EXPECT_EQ(::access(folder_.file("none.sqlite").c_str(), F_OK), -1);
}

TEST_F(PushTest, AHistoryOnlyReadIsPushedAndNothingIsRecordedInIt)
{
    const std::string path = bench("bench-1", 2);
    {
        Store store = Store::openForReading(path);
        PushOptions options;
        options.remember = false;
        Connection server(url());
        const PushOutcome outcome = push(store, server, options);
        EXPECT_EQ(outcome.sent, 2);
    }
    expectExactlyOnce({path});
    // Nothing recorded: the next push offers both again, and the server holds them.
    const CliResult again = runCli({"history", "push", url(), "--history", path});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "sent 0 runs; the server held 2 more already\n");
}

TEST_F(PushTest, AHistoryOnlyReadIsPushedFromTheCommandLineWithANote)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "root is needed to push as a user who may only read the history";
    const std::string path = bench("bench-1", 2);
    ASSERT_EQ(::chmod(folder_.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    const std::string out = folder_.file("out"), err = folder_.file("err");
    // A copy of the program nobody can reach: the build folder may be closed
    // (a fresh clone in a private temporary folder).
    const std::string program = folder_.file("druvin-cli");
    {
        std::ifstream from(DRUVIN_CLI, std::ios::binary);
        std::ofstream to(program, std::ios::binary);
        to << from.rdbuf();
        ASSERT_TRUE(from && to) << program;
    }
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    const std::string command = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/timeout 120 " +
                                program + " history push '" + url() + "' --history " + path + " >" + out + " 2>" +
                                err;
    const int status = std::system(command.c_str());
    const auto text = [](const std::string &file) {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(WEXITSTATUS(status), 0) << text(err);
    EXPECT_EQ(text(out), "sent 2 runs\n");
    EXPECT_EQ(text(err), "druvin-cli: " + path +
                             ": the history is read-only: what the server acknowledges is not recorded in it\n");
    expectExactlyOnce({path});
}

TEST_F(PushTest, TextsOfAnyBytesComeBackByteForByte)
{
    const std::string path = folder_.file("odd.sqlite");
    history::Run run = history::fixtures::sampleRun(history::fixtures::fullBlock(3));
    run.station = std::string("st\0a\x01\t\n\r\\x41\xff\xc3\x28 \xd0\x9f", 19);
    run.operatorName = std::string("\x7f\x80\xc2\x85 O'Brien; DROP TABLE run;--\"", 33);
    run.tester = {"\xe2\x80\xae" "FT232R", "\x1b[31mA10", "/dev/tty\xfe"};
    run.decimalSeparator = '\t';
    keep(path, run);
    history::Run bare = history::fixtures::sampleRun(history::fixtures::fullBlock(4));
    bare.operatorName.reset();
    keep(path, bare);
    ASSERT_EQ(runCli({"history", "push", url(), "--history", path}).status, 0);

    Connection db(url());
    const Result row = db.run("SELECT station, operator, tester_description, tester_serial, tester_port, "
                              "decimal_separator, encode(block, 'hex') FROM druvin.run WHERE id = $1",
                              {run.id}, "look");
    const std::string expected[] = {run.station, *run.operatorName, run.tester.description, run.tester.serial,
                                    run.tester.port, "\t"};
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(unescapedField(row.text(0, c)), expected[c]) << c;
    EXPECT_EQ(row.text(0, 6).size(), 2 * run.block.size());
    EXPECT_TRUE(db.run("SELECT operator IS NULL FROM druvin.run WHERE id = $1", {bare.id}, "look").text(0, 0) == "t");
}

TEST_F(PushTest, AWrongPasswordIsRefusedClearlyAndTheRightOneFromPgpassWorks)
{
    server().execute("postgres", std::string("CREATE ROLE ") + PgServer::PasswordRole +
                                     " LOGIN PASSWORD 'right-one'");
    server().execute(database_, std::string("GRANT USAGE ON SCHEMA druvin TO ") + PgServer::PasswordRole +
                                    "; GRANT SELECT, INSERT ON ALL TABLES IN SCHEMA druvin TO " +
                                    PgServer::PasswordRole);
    const std::string pgpass = folder_.file("pgpass");
    const std::string history = bench("bench-1", 2);
    const std::string target = server().url(database_, PgServer::PasswordRole);
    for (const auto &[password, status] : {std::make_pair("wrong-one", 1), std::make_pair("right-one", 0)}) {
        {
            std::ofstream file(pgpass, std::ios::trunc);
            file << "*:*:*:" << PgServer::PasswordRole << ":" << password << "\n";
        }
        ::chmod(pgpass.c_str(), 0600);
        const CliResult result = runCli({"history", "push", target, "--history", history}, {{"PGPASSFILE", pgpass}});
        EXPECT_EQ(result.status, status) << result.err;
        if (status == 1) {
            EXPECT_NE(result.err.find("cannot reach the central server: "), std::string::npos) << result.err;
            EXPECT_NE(result.err.find("password authentication failed for user \"bench_pw\""), std::string::npos)
                << result.err;
        }
    }
    // As a bench may: insert and read, never change what is kept.
    ::setenv("PGPASSFILE", pgpass.c_str(), 1);
    Connection bench(target);
    EXPECT_THROW(bench.run("DELETE FROM druvin.run", {}, "delete"), FleetError);
    EXPECT_EQ(count("SELECT count(*) FROM druvin.run"), 2);
}

TEST(LibpqLoadingTest, ACommandThatCannotLoadLibpqSaysSo)
{
    const std::vector<std::vector<std::string>> commands = {
        {"history", "push", "dbname=line"}, {"fleet", "init", "dbname=line"},
        {"fleet", "summary", "--database", "dbname=line"}};
    for (const auto &command : commands) {
        const CliResult result = runCli(command, {{"LD_LIBRARY_PATH", NOT_LIBPQ_FOLDER}});
        EXPECT_EQ(result.status, 1) << command[1];
        EXPECT_NE(result.err.find("cannot load libpq.so.5: it lacks PQ"), std::string::npos) << result.err;
    }
}

TEST(ConnectionStringTest, APasswordInItIsRefusedHoweverWritten)
{
    const std::pair<const char *, bool> cases[] = {
        {"host=/tmp dbname=x password=secret", true},
        {"postgresql://bench:secret@localhost/line", true},
        {"postgresql://localhost/line?password=secret", true},
        {"host=/tmp dbname='pass word=x'", false},
        {"postgresql://bench@localhost/line?sslmode=require", false},
        {"service=line", false},
        {"", false},
    };
    for (const auto &[url, refused] : cases)
        EXPECT_EQ(urlProblem(url).find("holds a password") != std::string::npos, refused) << url;
    EXPECT_NE(urlProblem("host=/tmp dbname='unclosed").find("is not a connection string"), std::string::npos);
    const CliResult result = runCli({"history", "push", "postgresql://bench:secret@localhost/line"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("put it in ~/.pgpass"), std::string::npos);
    EXPECT_EQ(result.err.find("secret"), std::string::npos);

    // Unreadable, the URL is told with its password as ***, libpq's reason too.
    for (const char *unreadable : {"postgresql://bench:s3cr%zzet@localhost/line", "host=x password='s3cr et",
                                   "postgresql://bench:s3cret@[::1/line", "host=x PassWord = s3cret dbname='x",
                                   "postgresql://localhost/line?password=s3cret&x&y=1"}) {
        const CliResult told = runCli({"fleet", "init", unreadable});
        EXPECT_EQ(told.status, 2) << unreadable;
        EXPECT_NE(told.err.find("is not a connection string"), std::string::npos) << told.err;
        EXPECT_NE(told.err.find("***"), std::string::npos) << told.err;
        EXPECT_EQ(told.err.find("s3cr"), std::string::npos) << told.err;
    }
}

TEST(ConnectionStringTest, AnEmptyOneIsAUsageErrorEverywhere)
{
    for (const std::string url : {"", " \t"})
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"history", "push", url}, {"fleet", "init", url},
              {"fleet", "summary", "--database", url}}) {
            const CliResult result = runCli(args);
            EXPECT_EQ(result.status, 2) << args[1] << " '" << url << "': " << result.err;
        }
}

} // namespace

} // namespace druvin::fleet::testing

namespace druvin::fleet::testing {

TEST(EscapedTextTest, EveryByteComesBackAndMalformedEscapesAreRefused)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    all += "\xd0\x9f\xe2\x80\xae\\x41\\\\";
    EXPECT_EQ(unescapedField(escapedField(all)), all);
    for (const char *bad : {"\\", "\\x4", "\\xg0", "\\q", "a\\x4g"})
        EXPECT_FALSE(unescapedField(bad)) << bad;
}

} // namespace druvin::fleet::testing
