#pragma once
// What goes wrong with the central server, told so that a user can act on
// it: what failed, and the server's or libpq's reason.
#include <stdexcept>
#include <string>
#include <utility>

namespace druvin::fleet {

class FleetError : public std::runtime_error {
public:
    enum class Kind {
        BadUrl,       // not a connection string libpq reads, or one holding a password
        Unreachable,  // no connection could be made
        Failed,       // the server refused or lost a command
        TimedOut,     // a command ran past its statement or lock timeout
        NoSchema,     // the server holds no central schema yet
        OlderSchema,  // its schema needs fleet init to be brought up to date
        NewerSchema,  // its schema was made by a newer program
        NoThreshold,  // a summary graded with no threshold for a wavelength it holds
    };
    FleetError(Kind kind, const std::string &message, std::string sqlState = {})
        : std::runtime_error(message), kind_(kind), sqlState_(std::move(sqlState))
    {
    }
    Kind kind() const { return kind_; }
    // The server's SQLSTATE; empty for libpq's own failures.
    const std::string &sqlState() const { return sqlState_; }

private:
    Kind kind_;
    std::string sqlState_;
};

} // namespace druvin::fleet
