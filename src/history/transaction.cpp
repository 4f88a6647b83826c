#include "history/transaction.h"

#include <sqlite3.h>

#include "history/statement.h"

namespace druvin::history {

Transaction::Transaction(sqlite3 *db, const std::string &file, const char *begin) : db_(db), file_(file)
{
    execute(db_, file_, begin);
}

Transaction::~Transaction()
{
    if (!committed_ && !sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit()
{
    execute(db_, file_, "COMMIT");
    committed_ = true;
}

} // namespace druvin::history
