#include "history/bench_identity.h"
#include "history/location.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "support.h"

using namespace druvin::history;

namespace {

Environment fake(std::map<std::string, std::string> variables, std::optional<std::string> databaseHome)
{
    return {[variables](const char *name) -> std::optional<std::string> {
                const auto it = variables.find(name);
                return it == variables.end() ? std::nullopt : std::optional<std::string>(it->second);
            },
            [databaseHome] { return databaseHome; }};
}

} // namespace

TEST(HistoryLocation, FollowsTheVariablesThenTheHome)
{
    struct Case {
        std::map<std::string, std::string> variables;
        std::optional<std::string> databaseHome;
        std::string path;
        bool createFolders;
    };
    const Case cases[] = {
        // The named file wins over everything, as given, folders not made.
        {{{"DRUVIN_HISTORY", "/srv/h.sqlite"}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/home/u"}}, "/db", "/srv/h.sqlite",
         false},
        {{{"DRUVIN_HISTORY", "rel/h.sqlite"}}, "/db", "rel/h.sqlite", false},
        // An empty one names nothing.
        {{{"DRUVIN_HISTORY", ""}, {"HOME", "/home/u"}}, "/db", "/home/u/.local/share/druvin/history.sqlite", true},
        {{{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}}, "/db", "/data/druvin/history.sqlite", true},
        {{{"XDG_DATA_HOME", "/data/"}}, "/db", "/data/druvin/history.sqlite", true},
        // A relative data home is ignored, as the XDG rules say.
        {{{"XDG_DATA_HOME", "data"}, {"HOME", "/home/u"}}, "/db", "/home/u/.local/share/druvin/history.sqlite", true},
        {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/db", "/home/u/.local/share/druvin/history.sqlite", true},
        // No usable HOME: the user database's.
        {{}, "/home/db", "/home/db/.local/share/druvin/history.sqlite", true},
        {{{"HOME", ""}}, "/home/db", "/home/db/.local/share/druvin/history.sqlite", true},
        {{{"HOME", "relative"}}, "/home/db", "/home/db/.local/share/druvin/history.sqlite", true},
        // No home at all: nowhere.
        {{}, std::nullopt, "", false},
        {{{"HOME", "relative"}}, "also-relative", "", false},
        // Bytes that are no UTF-8 pass through untouched.
        {{{"HOME", "/home/\xff\x01u"}}, "/db", "/home/\xff\x01u/.local/share/druvin/history.sqlite", true},
    };
    for (const Case &c : cases) {
        const Location got = locate(fake(c.variables, c.databaseHome));
        EXPECT_EQ(got.path, c.path) << c.path;
        EXPECT_EQ(got.createFolders, c.createFolders) << c.path;
    }
}

TEST(HistoryLocation, ProcessEnvironmentFindsAHome)
{
    // Whatever this machine's user is, the user database has a home for it.
    Environment noHome = processEnvironment();
    noHome.variable = [](const char *) { return std::optional<std::string>(); };
    EXPECT_TRUE(homeFolder(noHome).has_value());
}

TEST(HistoryLocation, MakesMissingFoldersPrivate)
{
    druvin::history::fixtures::TempFolder tmp;
    umask(022);
    EXPECT_EQ(makeParentFolders(tmp.file("a/b/history.sqlite")), "");
    for (const char *folder : {"a", "a/b"}) {
        struct stat info {};
        ASSERT_EQ(stat(tmp.file(folder).c_str(), &info), 0) << folder;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
    // Made already: nothing to do, and no complaint.
    EXPECT_EQ(makeParentFolders(tmp.file("a/b/history.sqlite")), "");
}

TEST(HistoryIdentity, StationIsTheVariableElseTheHostName)
{
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(defaultStation(fake({{"DRUVIN_STATION", "bench-7\x01\xff"}}, std::nullopt)), "bench-7\x01\xff");
    EXPECT_EQ(defaultStation(fake({{"DRUVIN_STATION", ""}}, std::nullopt)), host);
    EXPECT_EQ(defaultStation(fake({}, std::nullopt)), host);
    // Someone is always known to the user database here (the tests run as a real user or root).
    EXPECT_TRUE(loginName(fake({}, std::nullopt)).has_value());
}
