#include "history/store.h"

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>
#include <utility>

#include "history/error.h"
#include "history/location.h"
#include "history/schema.h"
#include "history/statement.h"

namespace druvin::history {

namespace {

using Connection = std::unique_ptr<sqlite3, Store::Closer>;

Connection connect(const std::string &path, int flags, int busyTimeoutMs)
{
    if (path.empty())
        throw HistoryError(HistoryError::Kind::Failed,
                           "no history file is named, and there is no home folder to keep one in");
    // SQLite reads "file:…" as a URI and ":memory:" as no file at all;
    // a relative name with "./" before it is just a file.
    const std::string name = path[0] == '/' ? path : "./" + path;
    sqlite3 *opened = nullptr;
    const int code = sqlite3_open_v2(name.c_str(), &opened, flags, nullptr);
    Connection db(opened);
    if (code != SQLITE_OK) {
        std::string reason = db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(code);
        const std::string problem = folderProblem(path);
        if (!problem.empty())
            reason += "; " + problem;
        else if (db && sqlite3_system_errno(db.get()) != 0)
            reason += std::string(" (") + std::strerror(sqlite3_system_errno(db.get())) + ")";
        throw HistoryError(HistoryError::Kind::Failed, path + ": cannot open the history: " + reason);
    }
    int result = sqlite3_extended_result_codes(db.get(), 1);
    if (result == SQLITE_OK)
        result = sqlite3_busy_timeout(db.get(), busyTimeoutMs);
    if (result != SQLITE_OK)
        throw sqliteError(db.get(), result, path, "cannot open the history");
    return db;
}

bool exists(const std::string &path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Only a file is a history: SQLite would wait for ever on a pipe, and a
// device that reads as damaged would be moved aside.
void requireFileOrNothing(const std::string &path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        throw HistoryError(HistoryError::Kind::Failed, path + ": cannot use it as the history: it is " +
                                                           (S_ISDIR(info.st_mode) ? "a folder" : "not a regular file"));
}

std::string utcStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    char text[32] = "unknown-time";
    if (::gmtime_r(&now, &utc))
        std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

// Renames without replacing anything there; errno on failure.
bool renameNew(const std::string &from, const std::string &to)
{
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

using FileId = Store::FileId;

std::optional<FileId> fileId(const std::string &path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return FileId{info.st_dev, info.st_ino};
}

// Moves the damaged file `damaged` (and its -wal and -shm) aside under a
// name not in use; returns that name. None when `path` is no longer that
// file: another program found the same damage and began a new one.
std::optional<std::string> moveAside(const std::string &path, const FileId &damaged)
{
    const std::string stem = path + ".damaged-" + utcStamp();
    for (int counter = 1;; ++counter) {
        const std::string aside = counter == 1 ? stem : stem + "-" + std::to_string(counter);
        if (exists(aside) || exists(aside + "-wal") || exists(aside + "-shm"))
            continue;
        const std::optional<FileId> now = fileId(path);
        if (!now || now->device != damaged.device || now->inode != damaged.inode)
            return std::nullopt;
        if (!renameNew(path, aside)) {
            if (errno == EEXIST)
                continue;
            if (errno == ENOENT)
                return std::nullopt; // moved by the other program meanwhile
            throw HistoryError(HistoryError::Kind::Damaged, path + ": the history is damaged and cannot be moved to " +
                                                                aside + ": " + std::strerror(errno));
        }
        for (const char *suffix : {"-wal", "-shm"})
            if (!renameNew(path + suffix, aside + suffix) && errno != ENOENT)
                throw HistoryError(HistoryError::Kind::Damaged, path + suffix + ": cannot move it to " + aside +
                                                                    suffix + ": " + std::strerror(errno));
        return aside;
    }
}

// The first read of a file: its schema and version. Here is where a damaged
// file shows.
int firstRead(sqlite3 *db, const std::string &path)
{
    Statement schema(db, path, "SELECT count(*) FROM sqlite_schema");
    const bool anything = schema.step() && schema.integer(0) > 0;
    const int version = schemaVersion(db, path);
    // Tables and no version: another program's database, never ours to
    // add to or to take for damaged.
    if (version == 0 && anything)
        throw HistoryError(HistoryError::Kind::Failed,
                           path + ": not a history: it is another program's SQLite database, left as it is");
    return version;
}

// The existing file, when it is damaged; asked through a connection that
// cannot write: SQLite would otherwise tidy away a -wal beside a file it
// cannot read, and the -wal may hold the latest runs.
std::optional<FileId> damagedFile(const std::string &path, int busyTimeoutMs)
{
    const std::optional<FileId> id = fileId(path);
    if (!id)
        return std::nullopt;
    try {
        const Connection probe = connect(path, SQLITE_OPEN_READONLY, busyTimeoutMs);
        firstRead(probe.get(), path);
    } catch (const HistoryError &e) {
        if (e.kind() == HistoryError::Kind::Damaged)
            return id;
    }
    return std::nullopt;
}

// Readies a connection for keeping: foreign keys, WAL, the current schema.
void prepareForKeeping(sqlite3 *db, const std::string &path, const OpenOptions &options)
{
    if (sqlite3_db_readonly(db, "main") == 1)
        throw HistoryError(HistoryError::Kind::Failed, path + ": cannot keep runs: the file is read-only");
    firstRead(db, path);
    // The log and its index stay beside the file when the last program
    // closes it, so that one who may only read can still open it; with a
    // size limit set, SQLite empties the log at that close.
    int persist = 1;
    const int code = sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    if (code != SQLITE_OK)
        throw sqliteError(db, code, path, "cannot open the history");
    execute(db, path, "PRAGMA journal_size_limit = 4194304");
    execute(db, path, "PRAGMA foreign_keys = ON");
    // FULL: in WAL mode the log is synced at every commit.
    execute(db, path, options.durable ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = OFF");
    {
        Statement wal(db, path, "PRAGMA journal_mode = WAL");
        const std::string mode = wal.step() ? wal.text(0) : std::string();
        if (mode != "wal")
            throw HistoryError(HistoryError::Kind::Failed,
                               path + ": cannot keep runs: the file cannot be shared (journal mode " + mode + ")");
    }
    migrate(db, path);
}

// A connection ready to keep runs. Making a new file shared (WAL) needs
// the file to itself, and SQLite refuses that at once rather than wait, as
// waiting could deadlock: tried again until the busy timeout is spent.
Connection openWriter(const std::string &path, const OpenOptions &options, bool create = true)
{
    using namespace std::chrono;
    const auto giveUp = steady_clock::now() + milliseconds(options.busyTimeoutMs);
    for (;;) {
        try {
            Connection db =
                connect(path, SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0), options.busyTimeoutMs);
            prepareForKeeping(db.get(), path, options);
            return db;
        } catch (const HistoryError &e) {
            if (e.kind() != HistoryError::Kind::Busy || steady_clock::now() >= giveUp)
                throw;
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
}

} // namespace

void Store::Closer::operator()(sqlite3 *db) const noexcept
{
    sqlite3_close(db);
}

Store::Store(std::string path, Connection db, std::optional<std::string> movedAside)
    : path_(std::move(path)), db_(std::move(db)), movedAside_(std::move(movedAside))
{
}

Store Store::openForKeeping(const std::string &path, const OpenOptions &options)
{
    if (options.createFolders) {
        const std::string failed = makeParentFolders(path);
        if (!failed.empty())
            throw HistoryError(HistoryError::Kind::Failed, path + ": cannot keep runs: " + failed);
    }
    requireFileOrNothing(path);
    std::optional<std::string> aside;
    if (const std::optional<FileId> damaged = damagedFile(path, options.busyTimeoutMs))
        aside = moveAside(path, *damaged);
    const std::optional<FileId> opened = fileId(path);
    const auto writer = [&](Connection db) {
        Store store(path, std::move(db), aside);
        store.options_ = options;
        store.file_ = fileId(path);
        return store;
    };
    try {
        return writer(openWriter(path, options));
    } catch (const HistoryError &e) {
        // Damage only a writer sees; moved aside once, never twice.
        if (e.kind() != HistoryError::Kind::Damaged || aside || !opened)
            throw;
    }
    // The connection is closed: its file can move.
    aside = moveAside(path, *opened);
    return writer(openWriter(path, options));
}

Store Store::openForReading(const std::string &path, const OpenOptions &options)
{
    if (!exists(path) && errno == ENOENT)
        throw HistoryError(HistoryError::Kind::Missing, path + ": no history is kept there yet");
    requireFileOrNothing(path);
    Connection db = connect(path, SQLITE_OPEN_READONLY, options.busyTimeoutMs);
    const int version = firstRead(db.get(), path);
    requireKnownVersion(version, path);
    if (version == 0)
        throw HistoryError(HistoryError::Kind::Missing, path + ": no history is kept there yet");
    return Store(path, std::move(db), std::nullopt);
}

Store Store::openExisting(const std::string &path, const OpenOptions &options)
{
    // Read first: what is missing, damaged or not a history is told as to
    // a reader, and nothing that writes has touched it.
    Store reader = openForReading(path, options);
    if (::access(path.c_str(), W_OK) != 0 || !folderProblem(path).empty())
        return reader;
    Store writer(path, openWriter(path, options, false), std::nullopt);
    writer.options_ = options;
    return writer;
}

void Store::keep(const Run &run)
{
    try {
        keepOnce(run);
        return;
    } catch (const HistoryError &e) {
        // Damage inside the file shows only when a page is read or written.
        if (e.kind() != HistoryError::Kind::Damaged || !options_ || !file_)
            throw;
    }
    // The connection is closed first: its file can move. None moved when
    // another program found the same damage and began a new one.
    db_.reset();
    if (std::optional<std::string> aside = moveAside(path_, *file_))
        movedAside_ = std::move(aside);
    db_ = openWriter(path_, *options_);
    file_ = fileId(path_);
    keepOnce(run);
}

} // namespace druvin::history
