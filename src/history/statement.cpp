/*
 * Wraps SQLite's prepared statements so that a failure comes out as a HistoryError with a kind,
 * the file and a reason. A Statement is prepared when constructed, then bound, then stepped; to
 * run again it is reset before new values are bound. The column readers look at the current row,
 * so they belong after a step that returned true. Failure codes end in sqliteError, which picks
 * the kind and, when a file cannot be opened or written, adds what folderProblem finds.
 */
#include "history/statement.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace druvin::history {

std::string folderProblem(const std::string &file)
{
    const std::size_t slash = file.rfind('/');
    // For runs.db the folder is ., for /runs.db it is /, and for /data/runs.db it is /data.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return "the folder " + folder + " cannot be used: " + std::strerror(errno);
    if (!S_ISDIR(info.st_mode))
        return folder + " is not a folder";
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return "the folder " + folder + " is not writable (" + std::strerror(errno) +
               "), and the history's -wal and -shm files live beside it";
    return {};
}

HistoryError sqliteError(sqlite3 *db, int code, const std::string &file, const std::string &what)
{
    // An extended code keeps its primary code in the low byte: SQLITE_BUSY_RECOVERY, 261, gives 5,
    // which is SQLITE_BUSY.
    const int primary = code & 0xff;
    HistoryError::Kind kind = HistoryError::Kind::Failed;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        kind = HistoryError::Kind::Busy;
    else if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
        kind = HistoryError::Kind::Damaged;
    // The connection's message says more than the code's, when it is about this code.
    const char *reason = db && (sqlite3_extended_errcode(db) & 0xff) == primary ? sqlite3_errmsg(db)
                                                                                  : sqlite3_errstr(code);
    std::string message = file + ": " + what + ": " + reason;
    if (primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN) {
        const std::string problem = folderProblem(file);
        if (!problem.empty())
            message += "; " + problem;
    }
    if (kind == HistoryError::Kind::Busy)
        message += " (another program kept it busy past the timeout)";
    return HistoryError(kind, message);
}

// The connection must outlive the statement, as sqlite3_close refuses while one is not finalized.
// When check throws here the destructor does not run, but a failed prepare leaves statement_ null,
// with nothing to finalize.
Statement::Statement(sqlite3 *db, const std::string &file, std::string_view sql) : db_(db), file_(file)
{
    check(sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr),
          "cannot read or write the history");
}

Statement::~Statement()
{
    // Its result repeats the last step's, which was checked there.
    sqlite3_finalize(statement_);
}

void Statement::check(int code, const char *what) const
{
    if (code != SQLITE_OK)
        throw sqliteError(db_, code, file_, what);
}

Statement &Statement::bind(int index, std::string_view text)
{
    // SQLITE_TRANSIENT has SQLite copy the bytes during the call, so the caller's text may be gone
    // by the time of step.
    check(sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
          "cannot bind a value");
    return *this;
}

Statement &Statement::bind(int index, std::int64_t value)
{
    check(sqlite3_bind_int64(statement_, index, value), "cannot bind a value");
    return *this;
}

Statement &Statement::bindBlob(int index, const void *data, std::size_t size)
{
    check(sqlite3_bind_blob64(statement_, index, data, size, SQLITE_TRANSIENT), "cannot bind a value");
    return *this;
}

Statement &Statement::bindNull(int index)
{
    check(sqlite3_bind_null(statement_, index), "cannot bind a value");
    return *this;
}

Statement &Statement::bindOptional(int index, const std::optional<std::string> &text)
{
    return text ? bind(index, std::string_view(*text)) : bindNull(index);
}

bool Statement::step()
{
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    throw sqliteError(db_, code, file_, "cannot read or write the history");
}

void Statement::reset()
{
    // The result of the last step was checked there.
    sqlite3_reset(statement_);
    // sqlite3_reset keeps the bound values; cleared, a parameter not bound again is NULL rather
    // than left over from the last run.
    check(sqlite3_clear_bindings(statement_), "cannot reset a query");
}

std::int64_t Statement::integer(int column) const
{
    return sqlite3_column_int64(statement_, column);
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::string Statement::text(int column) const
{
    std::string out;
    text(column, out);
    return out;
}

void Statement::text(int column, std::string &out) const
{
    // Text first, size second: the size then counts the UTF-8 bytes this call produced.
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(statement_, column));
    const int size = sqlite3_column_bytes(statement_, column);
    // A NULL column gives a null pointer too, and reads as an empty text; only the connection's
    // error code tells it from memory running out.
    if (!bytes && size == 0 && sqlite3_errcode(db_) == SQLITE_NOMEM)
        throw sqliteError(db_, SQLITE_NOMEM, file_, "cannot read a value");
    out.assign(bytes ? bytes : "", static_cast<std::size_t>(size));
}

std::string Statement::blob(int column) const
{
    const auto *bytes = static_cast<const char *>(sqlite3_column_blob(statement_, column));
    const int size = sqlite3_column_bytes(statement_, column);
    // An empty blob also comes back as a null pointer, so that alone is no failure.
    if (!bytes && size == 0 && sqlite3_errcode(db_) == SQLITE_NOMEM)
        throw sqliteError(db_, SQLITE_NOMEM, file_, "cannot read a value");
    return bytes ? std::string(bytes, static_cast<std::size_t>(size)) : std::string();
}

// Stops at the first statement that fails; those before it stay done unless a surrounding
// transaction is rolled back.
void execute(sqlite3 *db, const std::string &file, const char *sql)
{
    char *message = nullptr;
    const int code = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    sqlite3_free(message); // the connection's message says the same
    if (code != SQLITE_OK)
        throw sqliteError(db, code, file, "cannot read or write the history");
}

} // namespace druvin::history
