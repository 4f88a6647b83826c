#include "fleet/transaction.h"

#include "fleet/connection.h"

namespace druvin::fleet {

Transaction::Transaction(Connection &server, const char *begin, const std::string &what) : server_(server)
{
    server_.run(begin, {}, what);
}

Transaction::~Transaction()
{
    if (!committed_)
        server_.rollback();
}

void Transaction::commit(const std::string &what)
{
    server_.run("COMMIT", {}, what);
    committed_ = true;
}

} // namespace druvin::fleet
