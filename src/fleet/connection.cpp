#include "fleet/connection.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "fleet/error.h"
#include "fleet/libpq_library.h"

namespace druvin::fleet {

namespace {

// Bounds for a server that does not answer; the URL may set others.
constexpr const char *DefaultConnectTimeout = "10";
constexpr const char *DefaultStatementTimeout = "120s";
constexpr const char *DefaultLockTimeout = "30s";

// libpq's reasons run over lines; one line reads better in a message.
std::string oneLine(const char *text)
{
    std::string out;
    bool blank = false;
    for (const char *c = text ? text : ""; *c; ++c) {
        if (*c == '\n' || *c == '\t' || *c == '\r') {
            blank = !out.empty();
            continue;
        }
        if (blank)
            out += ' ';
        blank = false;
        out += *c;
    }
    return out;
}

bool uri(const std::string &url)
{
    return url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0;
}

// Where a password may be in a URL libpq cannot read, looked for more
// widely than libpq would: the value of any "password =" however spelt,
// and a URI's text between ':' and '@' before its host.
std::vector<std::pair<std::size_t, std::size_t>> passwordSpans(const std::string &url)
{
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    std::string lower = url;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    for (std::size_t at = lower.find("password"); at != std::string::npos; at = lower.find("password", at + 1)) {
        std::size_t i = at + 8;
        while (i < url.size() && space(url[i]))
            ++i;
        if (i >= url.size() || url[i] != '=')
            continue;
        ++i;
        while (i < url.size() && space(url[i]))
            ++i;
        std::size_t end = i;
        if (end < url.size() && url[end] == '\'') {
            for (++end; end < url.size() && url[end] != '\''; ++end)
                if (url[end] == '\\')
                    ++end;
            end = std::min(end + 1, url.size());
        } else {
            while (end < url.size() && !space(url[end]) && !(uri(url) && url[end] == '&'))
                ++end;
        }
        if (end > i)
            spans.emplace_back(i, end);
    }
    if (uri(url)) {
        const std::size_t user = url.find("://") + 3;
        const std::size_t stop = url.find_first_of("@/", user);
        if (stop != std::string::npos && url[stop] == '@') {
            const std::size_t colon = url.find(':', user);
            if (colon < stop && colon + 1 < stop)
                spans.emplace_back(colon + 1, stop);
        }
    }
    return spans;
}

std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The message for a URL libpq cannot read: it and libpq's reason, which
// may quote it, with every password in them as ***.
std::string unreadable(const std::string &url, std::string reason)
{
    std::vector<std::pair<std::size_t, std::size_t>> spans = passwordSpans(url);
    std::sort(spans.begin(), spans.end());
    std::string shown;
    std::size_t from = 0;
    for (const auto &[begin, end] : spans) {
        if (begin < from)
            continue; // inside one masked already
        shown += url.substr(from, begin - from) + "***";
        from = end;
    }
    shown += url.substr(from);
    reason = replaced(reason, url, shown);
    for (const auto &[begin, end] : spans)
        reason = replaced(reason, url.substr(begin, end - begin), "***");
    return "'" + shown + "' is not a connection string: " + reason;
}

} // namespace

std::string urlProblem(const std::string &url)
{
    if (url.find_first_not_of(" \t\n\r\f\v") == std::string::npos)
        return "the connection string is empty; name the server, as in 'host=db.line dbname=line'";
    char *error = nullptr;
    PQconninfoOption *options = libpq().PQconninfoParse(url.c_str(), &error);
    if (!options) {
        const std::string reason = error ? oneLine(error) : "libpq is out of memory";
        libpq().PQfreemem(error);
        return unreadable(url, reason);
    }
    bool password = false;
    for (const PQconninfoOption *o = options; o->keyword; ++o)
        if (std::string(o->keyword) == "password" && o->val)
            password = true;
    libpq().PQconninfoFree(options);
    if (password)
        return "the connection string holds a password, which other users can read in the process list; "
               "put it in ~/.pgpass (or the file PGPASSFILE names) instead";
    return {};
}

Result::~Result()
{
    libpq().PQclear(result_);
}

Result::Result(Result &&other) noexcept : result_(std::exchange(other.result_, nullptr)) {}

int Result::rows() const
{
    return libpq().PQntuples(result_);
}

bool Result::isNull(int row, int column) const
{
    return libpq().PQgetisnull(result_, row, column) == 1;
}

std::string Result::text(int row, int column) const
{
    return std::string(libpq().PQgetvalue(result_, row, column),
                       static_cast<std::size_t>(libpq().PQgetlength(result_, row, column)));
}

long long Result::integer(int row, int column) const
{
    return std::strtoll(libpq().PQgetvalue(result_, row, column), nullptr, 10);
}

Connection::Connection(const std::string &url)
{
    if (const std::string problem = urlProblem(url); !problem.empty())
        throw FleetError(FleetError::Kind::BadUrl, problem);
    // The URL's own settings win over those before it; the texts sent are
    // UTF-8 whatever the URL, the environment or the locale say. A server
    // that accepts and never answers would keep libpq waiting for ever; over
    // TCP, a server host gone mid-push is found by the keepalives within a
    // minute rather than the system's two hours.
    const char *keywords[] = {"application_name", "connect_timeout", "keepalives_idle", "keepalives_interval",
                              "keepalives_count", "tcp_user_timeout", "dbname", "client_encoding", nullptr};
    const char *values[] = {"druvin", DefaultConnectTimeout, "30", "10", "3", "60000", url.c_str(), "UTF8", nullptr};
    db_ = libpq().PQconnectdbParams(keywords, values, 1);
    if (!db_)
        throw FleetError(FleetError::Kind::Unreachable, "cannot reach the central server: libpq is out of memory");
    if (libpq().PQstatus(db_) != CONNECTION_OK) {
        std::string reason = oneLine(libpq().PQerrorMessage(db_));
        if (reason.find("timeout expired") != std::string::npos)
            reason += std::string(" (no answer within connect_timeout, ") + DefaultConnectTimeout +
                      " s unless the URL sets it)";
        libpq().PQfinish(db_);
        throw FleetError(FleetError::Kind::Unreachable, "cannot reach the central server: " + reason);
    }
    libpq().PQsetNoticeProcessor(db_, &Connection::notice, this);
    // Each statement bounded, unless the URL, the role or the database
    // bound it already: a lock another session holds, or a server that
    // stalls, ends the push with a reason instead of holding it.
    try {
        run("SELECT CASE WHEN current_setting('statement_timeout') = '0' "
            "THEN set_config('statement_timeout', $1, false) END, "
            "CASE WHEN current_setting('lock_timeout') = '0' THEN set_config('lock_timeout', $2, false) END",
            {std::string(DefaultStatementTimeout), std::string(DefaultLockTimeout)}, "bound its statements");
    } catch (...) {
        libpq().PQfinish(db_);
        throw;
    }
}

void Connection::notice(void *connection, const char *message)
{
    constexpr std::size_t Kept = 8;
    auto &notices = static_cast<Connection *>(connection)->notices_;
    if (notices.size() < Kept)
        notices.push_back(oneLine(message));
}

Connection::~Connection()
{
    libpq().PQfinish(db_);
}

FleetError Connection::failure(const std::string &what, const PGresult *result) const
{
    const char *reason = result ? libpq().PQresultErrorMessage(result) : nullptr;
    const std::string why = oneLine(reason && *reason ? reason : libpq().PQerrorMessage(db_));
    // No SQLSTATE: libpq's own failure, the connection lost; 08: a
    // connection exception; 57P: the server shutting down.
    const char *state = result ? libpq().PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const std::string code = state ? state : "";
    const bool lost = libpq().PQstatus(db_) != CONNECTION_OK || code.empty() || code.rfind("08", 0) == 0 ||
                      code.rfind("57P", 0) == 0;
    std::string noted;
    for (const std::string &n : notices_)
        noted += (noted.empty() ? " (the server noted before: " : "; ") + n;
    if (!noted.empty())
        noted += ")";
    // 57014: cancelled, by statement_timeout; 55P03: lock_timeout.
    if (!lost && (code == "57014" || code == "55P03"))
        return FleetError(FleetError::Kind::TimedOut, "the central server did not " + what + " in time: " + why + noted,
                          code);
    return FleetError(lost ? FleetError::Kind::Unreachable : FleetError::Kind::Failed,
                      (lost ? "lost the central server while trying to " + what + ": " + why
                            : "the central server refused to " + what + ": " + why) +
                          noted,
                      code);
}

Result Connection::run(const std::string &sql, const std::vector<std::optional<std::string>> &parameters,
                       const std::string &what)
{
    std::vector<const char *> values;
    values.reserve(parameters.size());
    for (const auto &p : parameters)
        values.push_back(p ? p->c_str() : nullptr);
    // Without parameters, SQL may hold several statements.
    Result result(values.empty() ? libpq().PQexec(db_, sql.c_str())
                                 : libpq().PQexecParams(db_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                                values.data(), nullptr, nullptr, 0));
    const ExecStatusType status = libpq().PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw failure(what, result.get());
    return result;
}

void Connection::copyIn(const std::string &sql, std::string_view data, const std::string &what)
{
    {
        Result start(libpq().PQexec(db_, sql.c_str()));
        if (libpq().PQresultStatus(start.get()) != PGRES_COPY_IN)
            throw failure(what, start.get());
    }
    constexpr std::size_t Chunk = 1 << 20;
    for (std::size_t at = 0; at < data.size(); at += Chunk) {
        const std::size_t size = std::min(Chunk, data.size() - at);
        if (libpq().PQputCopyData(db_, data.data() + at, static_cast<int>(size)) != 1)
            throw failure(what, nullptr);
    }
    if (libpq().PQputCopyEnd(db_, nullptr) != 1)
        throw failure(what, nullptr);
    std::optional<Result> failed;
    while (PGresult *raw = libpq().PQgetResult(db_)) {
        Result result(raw);
        if (libpq().PQresultStatus(raw) != PGRES_COMMAND_OK && !failed)
            failed.emplace(std::move(result));
    }
    if (failed)
        throw failure(what, failed->get());
}

void Connection::rollback() noexcept
{
    if (libpq().PQtransactionStatus(db_) == PQTRANS_INERROR || libpq().PQtransactionStatus(db_) == PQTRANS_INTRANS)
        libpq().PQclear(libpq().PQexec(db_, "ROLLBACK"));
}

} // namespace druvin::fleet
