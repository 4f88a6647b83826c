#pragma once
// A checked connection to the central server through libpq: every result is
// looked at, and a failure becomes a FleetError with libpq's reason.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fleet/error.h"

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace druvin::fleet {

// Why URL (a libpq connection string or URI) is refused: empty, not
// readable by libpq (told with its password as ***), or it holds a
// password, which anyone could read in the process list; empty when it is
// fine.
std::string urlProblem(const std::string &url);

class Result {
public:
    explicit Result(PGresult *result) : result_(result) {}
    ~Result();
    Result(Result &&other) noexcept;
    Result &operator=(Result &&) = delete;
    Result(const Result &) = delete;
    Result &operator=(const Result &) = delete;

    PGresult *get() const { return result_; }
    int rows() const;
    bool isNull(int row, int column) const;
    std::string text(int row, int column) const;
    long long integer(int row, int column) const;

private:
    PGresult *result_;
};

class Connection {
public:
    // Connects as libpq does for URL (its environment, service file and
    // ~/.pgpass included); throws FleetError.
    explicit Connection(const std::string &url);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Runs SQL with text parameters ($1 …; none for NULL). `what` tells
    // the user what was being done ("keep the runs").
    Result run(const std::string &sql, const std::vector<std::optional<std::string>> &parameters,
               const std::string &what);
    // Runs COPY … FROM STDIN with `data`, COPY's text format, as its input.
    void copyIn(const std::string &sql, std::string_view data, const std::string &what);

    // Rolls back an open transaction; nothing to report when there is none
    // or the connection is lost.
    void rollback() noexcept;

private:
    FleetError failure(const std::string &what, const PGresult *result) const;
    static void notice(void *connection, const char *message);

    PGconn *db_;
    // The server's notices (one line each, the first few), kept off
    // standard error and told only with a failure.
    std::vector<std::string> notices_;
};

} // namespace druvin::fleet
