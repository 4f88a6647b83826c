#pragma once
// What the fleet's tests share: a fresh database per test, benches with
// their histories, and druvin-cli run as a process.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fleet/connection.h"
#include "history/store.h"
#include "tests/fleet/pg_server.h"
#include "tests/history/support.h"

namespace druvin::fleet::testing {

struct CliResult {
    int status = -1; // the exit code; -1 when killed
    std::string out, err;
};

// Runs druvin-cli with `args` and these variables added to the environment.
// `killAfter`, when given, is asked every 10 ms while it runs and kills it
// (SIGKILL) when it says so.
CliResult runCli(const std::vector<std::string> &args, const std::map<std::string, std::string> &environment = {},
                 const std::function<bool()> &killAfter = {});

class FleetTest : public ::testing::Test {
protected:
    void SetUp() override;

    // A bench's history with `runs` runs of full blocks (seeds from `seed`).
    std::string bench(const std::string &name, int runs, int seed = 0);
    // Keeps `run` in the history at `path`.
    void keep(const std::string &path, const history::Run &run);

    std::string url() const { return server().url(database_); }
    long long count(const std::string &sql);

    history::fixtures::TempFolder folder_;
    std::string database_;
};

} // namespace druvin::fleet::testing
