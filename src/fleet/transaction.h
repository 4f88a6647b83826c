#pragma once
// A transaction on the central server that ends without its changes unless
// committed.
#include <string>

namespace druvin::fleet {

class Connection;

class Transaction {
public:
    // Begins with `begin` ("BEGIN", or one with its isolation); `what`
    // tells the user what was being done. Throws FleetError.
    Transaction(Connection &server, const char *begin, const std::string &what);
    // Rolls back when not committed; nothing to report when the server
    // ended it already or the connection is lost.
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    // Throws FleetError; the destructor then rolls back what is left.
    void commit(const std::string &what);

private:
    Connection &server_;
    bool committed_ = false;
};

} // namespace druvin::fleet
