// The server of a test program: started before its first test, stopped and
// removed after its last.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/fleet/pg_server.h"

namespace druvin::fleet::testing {

namespace {

PgServer *theServer = nullptr;

class ServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override { theServer = new PgServer; }
    void TearDown() override
    {
        delete theServer;
        theServer = nullptr;
    }
};

[[maybe_unused]] ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

} // namespace

PgServer &server()
{
    if (!theServer)
        throw std::runtime_error("the test server is not running");
    return *theServer;
}

} // namespace druvin::fleet::testing
