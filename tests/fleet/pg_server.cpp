/*
 * Runs a private PostgreSQL cluster for the tests. The constructor chooses an unprivileged user,
 * makes a temporary folder, creates the cluster through run(), writes the access rules and calls
 * start(). run() waits for initdb to finish but leaves postgres running as a child, which start()
 * then polls until it accepts connections and stop() later reaps. The data folder outlives a
 * stop(), so start() can bring the same databases back. The server's pid is held in postmaster_
 * for the object and in runningPostmaster for the signal handlers, and the two must be set and
 * cleared together.
 */
#include "tests/fleet/pg_server.h"

#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace druvin::fleet::testing {

namespace {

const std::string Bin = "/usr/lib/postgresql/15/bin/";

// The server's process, for the signal handlers: a test that crashes or is
// killed by its runner's timeout takes the server down with it.
volatile sig_atomic_t runningPostmaster = 0;

// Puts the default action back and raises the signal again, so that the process still dies by the
// signal it got and its parent sees the true cause.
void stopOnSignal(int signal)
{
    const pid_t pid = runningPostmaster;
    // The test for a positive pid matters: kill() with 0 would signal the whole process group of
    // the test program.
    if (pid > 0)
        ::kill(pid, SIGQUIT);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// FTW_DEPTH visits a folder after its contents, since remove() fails on a folder that is not
// empty. FTW_PHYS keeps the walk from following symbolic links, so a link is deleted and its
// target is not. The first removal that fails ends the walk.
void removeTree(const std::string &path)
{
    ::nftw(
        path.c_str(), [](const char *p, const struct stat *, int, FTW *) { return ::remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

} // namespace

PgServer::PgServer() : uid_(::geteuid()), gid_(::getegid())
{
    // Only root changes to another user; for anyone else the ids stay their own and the chown
    // below changes nothing.
    if (uid_ == 0) {
        const passwd *nobody = ::getpwnam("nobody");
        if (!nobody)
            throw std::runtime_error("no user 'nobody' to run PostgreSQL as");
        uid_ = nobody->pw_uid;
        gid_ = nobody->pw_gid;
    }
    char name[] = "/tmp/druvin-pg-XXXXXX";
    // mkdtemp writes the final name over the X's, so name has to be a writable array and is copied
    // to folder_ only afterwards. The folder is open to its owner alone, hence the chown before
    // initdb runs as that user.
    if (!::mkdtemp(name))
        throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    folder_ = name;
    if (::chown(name, uid_, gid_) != 0)
        throw std::runtime_error(folder_ + ": chown: " + std::strerror(errno));
    // A server that cannot be made leaves nothing behind.
    try {
        const std::string data = folder_ + "/data";
        const char *initdb[] = {"initdb", "-D", data.c_str(), "-U", Superuser, "-A", "trust", "-E", "UTF8",
                                "--locale=C", "-N", nullptr};
        run(initdb);
        // Trust on the socket, except the one role that must give its password.
        std::ofstream hba(data + "/pg_hba.conf", std::ios::trunc);
        // PostgreSQL takes the first line that matches, so the password role has to stand before
        // the line that trusts everyone.
        hba << "local all " << PasswordRole << " scram-sha-256\nlocal all all trust\n";
        // Closed before the check, so that an error in the last flush shows in the stream's state
        // too.
        hba.close();
        if (!hba)
            throw std::runtime_error(data + "/pg_hba.conf: cannot write it");
        start();
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so its two steps are
        // repeated here. stop() does nothing if the server never started.
        stop();
        removeTree(folder_);
        throw;
    }
}

PgServer::~PgServer()
{
    stop();
    removeTree(folder_);
}

void PgServer::run(const char *const *argv) const
{
    const std::string program = Bin + argv[0];
    const std::string log = folder_ + "/" + argv[0] + ".log";
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out < 0 || ::fchown(out, uid_, gid_) != 0)
        throw std::runtime_error(log + ": " + std::strerror(errno));
    const bool daemon = std::strcmp(argv[0], "postgres") == 0;
    // initdb finds postgres beside itself through argv[0], then PATH, and
    // Debian puts neither program on PATH: the full path, always.
    std::vector<const char *> args(argv, argv + 1);
    args[0] = program.c_str();
    for (const char *const *a = argv + 1; *a; ++a)
        args.push_back(*a);
    args.push_back(nullptr);
    // Read before the fork: if the parent dies before the child's prctl, no death signal will
    // come, and the child notices only because getppid() no longer gives this pid.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::dup2(out, 1);
        ::dup2(out, 2);
        // Groups first, then the group id, then the user id: after setuid the process no longer
        // has the right to change the other two.
        if (::chdir(folder_.c_str()) != 0 || (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 ||
                                                                    ::setgid(gid_) != 0 || ::setuid(uid_) != 0)))
            ::_exit(126);
        // Set after the change of user, which clears it: the server quits
        // at once when this test program dies, even by SIGKILL.
        if (daemon && (::prctl(PR_SET_PDEATHSIG, SIGQUIT) != 0 || ::getppid() != parent))
            ::_exit(126);
        ::execv(program.c_str(), const_cast<char *const *>(args.data()));
        ::_exit(127);
    }
    ::close(out);
    if (pid < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (daemon) {
        // Only the pid is recorded here. A postgres that fails to exec or quits early is noticed
        // by the waitpid in start(), not by this method.
        const_cast<PgServer *>(this)->postmaster_ = pid;
        runningPostmaster = pid;
        return;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(program + " failed:\n" + readFile(log));
}

void PgServer::start()
{
    // Lets a test's tear-down call this whether or not the test stopped the server.
    if (running())
        return;
    const std::string data = folder_ + "/data";
    // An empty listen_addresses turns TCP off. Without fsync, commits still survive a killed
    // server, because the written pages stay with the operating system; only a crash of the
    // machine could lose them.
    const char *postgres[] = {"postgres", "-D", data.c_str(), "-k", folder_.c_str(), "-c", "listen_addresses=",
                              "-c", "fsync=off", "-c", "full_page_writes=off", "-c", "max_connections=40",
                              nullptr};
    // Installed before the fork, so there is no moment with a server running and no handler. exec
    // gives the child the default actions again.
    for (int s : {SIGTERM, SIGINT, SIGABRT, SIGHUP})
        std::signal(s, stopOnSignal);
    run(postgres);
    const std::string probe = url("postgres");
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (PQping(probe.c_str()) != PQPING_OK) {
        int status = 0;
        // Asked in each round, so a server that quits at once is reported with its log instead of
        // after 60 s. This call reaps the child, so both pids are cleared lest a later signal
        // reach a stranger with the same number.
        if (::waitpid(postmaster_, &status, WNOHANG) == postmaster_) {
            postmaster_ = -1;
            runningPostmaster = 0;
            throw std::runtime_error("the test server quit at start:\n" + readFile(folder_ + "/postgres.log"));
        }
        if (std::chrono::steady_clock::now() > giveUp) {
            stop();
            throw std::runtime_error("the test server did not start within 60 s");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void PgServer::stop()
{
    if (!running())
        return;
    ::kill(postmaster_, SIGQUIT);
    int status = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // waitpid gives 0 while the child still runs. After 20 s SIGQUIT is followed by SIGKILL, and
    // the loop goes on until the child is reaped.
    while (::waitpid(postmaster_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > giveUp)
            ::kill(postmaster_, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    postmaster_ = -1;
    runningPostmaster = 0;
    // Backends end on their own after the postmaster; wait for the socket's lock to go.
    ::unlink((folder_ + "/.s.PGSQL.5432").c_str());
}

std::string PgServer::url(const std::string &database, const std::string &user) const
{
    // libpq takes a host that begins with a slash as the folder of the socket, and the port as the
    // end of the socket's name. The values are not quoted, so names with spaces or quotes do not
    // fit here.
    return "host=" + folder_ + " port=5432 dbname=" + database + " user=" + user;
}

std::string PgServer::createDatabase()
{
    // The counter belongs to the object and is not reset by a restart, so names go bench_1,
    // bench_2 and do not repeat on one cluster.
    const std::string name = "bench_" + std::to_string(++databases_);
    execute("postgres", "CREATE DATABASE " + name);
    return name;
}

// Connects anew for each call, so it also works after a restart. Several statements in one string
// run as a single transaction, which is why CREATE DATABASE, refused inside one, must be sent
// alone.
void PgServer::execute(const std::string &database, const std::string &sql) const
{
    PGconn *db = PQconnectdb(url(database).c_str());
    std::string error;
    if (PQstatus(db) != CONNECTION_OK) {
        error = PQerrorMessage(db);
    } else {
        PGresult *result = PQexec(db, sql.c_str());
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            error = PQresultErrorMessage(result);
        PQclear(result);
    }
    // Needed after a failed connection too, since libpq still hands out an object. The error text
    // was copied before, so it can be thrown once everything is freed.
    PQfinish(db);
    if (!error.empty())
        throw std::runtime_error(sql + ": " + error);
}

} // namespace druvin::fleet::testing
