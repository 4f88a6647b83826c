#pragma once
// The central server's tables, in the schema "druvin", versioned by the
// table druvin.schema_version and brought up to date by a list of steps.
#include <string>

namespace druvin::fleet {

class Connection;

// The version this program writes.
constexpr int CentralVersion = 2;

// Roles the server's administrator made, given their rights by init; empty:
// none given. A bench adds runs (each with its records and tallies, in one
// transaction) and reads them; a reader only reads.
struct CentralRoles {
    std::string bench;
    std::string reader;
};

struct InitOutcome {
    int from = 0; // 0: there was no schema
    int to = 0;
};

// Makes or migrates the schema to version `to` in one transaction, one init
// at a time, and gives the roles their rights; refuses a schema newer than
// `to` and a database whose encoding is not UTF8. `to` below
// CentralVersion is for making older servers in tests.
InitOutcome initCentral(Connection &server, const CentralRoles &roles = {}, int to = CentralVersion);

// The server's id (a UUID made by init), once its schema is found to be
// CentralVersion; throws FleetError telling what to do otherwise.
std::string requireCentral(Connection &server);

} // namespace druvin::fleet
