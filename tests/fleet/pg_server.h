#pragma once
// A real PostgreSQL server for the tests: a fresh cluster in a folder of its
// own, reached only through a Unix socket there, run by an unprivileged user
// (the server refuses root), and gone when the tests end, however they end.
#include <sys/types.h>

#include <string>

namespace druvin::fleet::testing {

class PgServer {
public:
    // Makes the cluster (initdb) and starts it; throws std::runtime_error.
    PgServer();
    ~PgServer();
    PgServer(const PgServer &) = delete;
    PgServer &operator=(const PgServer &) = delete;

    void start();
    // As `pg_ctl stop -m immediate`: the server quits at once, like a crash.
    void stop();
    bool running() const { return postmaster_ > 0; }

    const std::string &folder() const { return folder_; }
    // A connection string for `database` as `user` (the superuser by default).
    std::string url(const std::string &database, const std::string &user = Superuser) const;
    // A new, empty database; its name.
    std::string createDatabase();
    // Runs SQL as the superuser in `database`; throws with the server's reason.
    void execute(const std::string &database, const std::string &sql) const;

    // The role that logs in with a password (the others need none).
    static constexpr const char *PasswordRole = "bench_pw";
    static constexpr const char *Superuser = "druvin_admin";

private:
    void run(const char *const *argv) const;

    std::string folder_;
    uid_t uid_;
    gid_t gid_;
    pid_t postmaster_ = -1;
    int databases_ = 0;
};

// The server of this test program, started before the first test
// (pg_environment.cpp).
PgServer &server();

} // namespace druvin::fleet::testing
