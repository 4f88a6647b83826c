#pragma once
// The central server's tables, in the schema "druvin", versioned by the
// table druvin.schema_version and brought up to date by a list of steps.
#include <string>

namespace druvin::fleet {

class Connection;

// The version this program writes.
constexpr int CentralVersion = 1;

struct InitOutcome {
    int from = 0; // 0: there was no schema
    int to = 0;
};

// Makes or migrates the schema in one transaction, one init at a time;
// refuses a schema newer than CentralVersion.
InitOutcome initCentral(Connection &server);

// The server's id (a UUID made by init), once its schema is found to be
// CentralVersion; throws FleetError telling what to do otherwise.
std::string requireCentral(Connection &server);

} // namespace druvin::fleet
