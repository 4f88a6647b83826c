#pragma once
// A transaction on the history that ends without its changes unless
// committed: a failure anywhere inside leaves the file as it was.
#include <string>

struct sqlite3;

namespace druvin::history {

class Transaction {
public:
    // Begins with `begin`: "BEGIN" (a read that sees one snapshot) or
    // "BEGIN IMMEDIATE" (a write, the lock taken now). Throws HistoryError.
    Transaction(sqlite3 *db, const std::string &file, const char *begin);
    // Rolls back when not committed. SQLite may have ended the transaction
    // already after an error, so there is nothing to report.
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    // Throws HistoryError; the destructor then rolls back what is left.
    void commit();

private:
    sqlite3 *db_;
    std::string file_;
    bool committed_ = false;
};

} // namespace druvin::history
