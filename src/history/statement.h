#pragma once
// Thin checked use of SQLite: every call's result is looked at, and a
// failure becomes a HistoryError naming the file and SQLite's reason.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "history/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace druvin::history {

// Why a file cannot be made or written in its folder, as far as the folder
// tells; empty when the folder looks fine.
std::string folderProblem(const std::string &file);

// The error for SQLite's result `code` on `db` while doing `what`.
HistoryError sqliteError(sqlite3 *db, int code, const std::string &file, const std::string &what);

class Statement {
public:
    Statement(sqlite3 *db, const std::string &file, std::string_view sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // Parameters count from 1. Texts are bound as they are, byte for byte.
    Statement &bind(int index, std::string_view text);
    Statement &bind(int index, std::int64_t value);
    Statement &bindBlob(int index, const void *data, std::size_t size);
    Statement &bindNull(int index);
    Statement &bindOptional(int index, const std::optional<std::string> &text);

    // True while there is a row; false when done.
    bool step();
    // Ready to run again with new values.
    void reset();

    std::int64_t integer(int column) const;
    bool isNull(int column) const;
    std::string text(int column) const;
    // The same into `out`, its storage used again.
    void text(int column, std::string &out) const;
    std::string blob(int column) const;

private:
    void check(int code, const char *what) const;

    sqlite3 *db_;
    std::string file_;
    sqlite3_stmt *statement_ = nullptr;
};

// Runs SQL that returns no rows (several statements allowed).
void execute(sqlite3 *db, const std::string &file, const char *sql);

} // namespace druvin::history
