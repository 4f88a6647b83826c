#include "cli/download_history.h"

#include <cstdio>
#include <utility>

#include "cli/escaped.h"
#include "cli/output_file.h"
#include "history/bench_identity.h"
#include "history/run.h"

namespace druvin::cli {

history::Keeper downloadKeeper(const DownloadOptions &options, const history::Environment &environment)
{
    history::Keeper keeper;
    keeper.program = "druvin-cli";
    keeper.version = DRUVIN_VERSION;
    keeper.source = history::Source::Cli;
    if (!options.keepHistory)
        return keeper;
    // A file named for one command must have its folder; only the user's
    // own place is made.
    keeper.location = options.history.empty() ? history::locate(environment) : history::Location{options.history, false};
    keeper.station = options.station.empty() ? history::defaultStation(environment) : options.station;
    if (!options.operatorName.empty())
        keeper.operatorName = options.operatorName;
    return keeper;
}

void checkHistoryOptions(const DownloadOptions &options, const history::Keeper &keeper, const std::string &simulated)
{
    if (!options.keepHistory) {
        for (const auto &[name, value] : {std::pair{"--history", &options.history},
                                          std::pair{"--station", &options.station},
                                          std::pair{"--operator", &options.operatorName}})
            if (!value->empty())
                throw UsageError{std::string(name) + " cannot go with --no-history"};
        return;
    }
    if (options.history == "-")
        throw UsageError{"--history cannot be standard output: name a file"};
    // Before anything is downloaded: a run whose names the central server
    // could not index would be kept, then refused at every push.
    const std::pair<const char *, const std::string *> texts[] = {
        {options.station.empty() ? "DRUVIN_STATION" : "--station", &keeper.station},
        {"--operator", &options.operatorName}};
    for (const auto &[name, value] : texts)
        if (value->size() > history::MaxFreeTextBytes)
            throw UsageError{std::string(name) + " is " + std::to_string(value->size()) + " bytes long; at most " +
                             std::to_string(history::MaxFreeTextBytes) + " are kept"};
    const std::string &file = keeper.location.path;
    if (file.empty())
        return;
    // SQLite would take the block file for a damaged history and move it
    // aside. (No output is the history: every command's are checked.)
    requireDistinct(options.history.empty() ? "the history file" : "--history", file, simulated,
                    "the block file --simulate reads");
}

namespace {

void tellMovedAside(const history::Keeper &keeper, const std::string &aside)
{
    std::fprintf(stderr, "druvin-cli: the history %s was damaged: moved to %s, a new one begun\n",
                 shownField(keeper.location.path).c_str(), shownField(aside).c_str());
}

} // namespace

std::unique_ptr<history::PreparedKeeping> openHistory(const history::Keeper &keeper)
{
    auto keeping = std::make_unique<history::PreparedKeeping>(keeper);
    if (keeping->movedAside())
        tellMovedAside(keeper, *keeping->movedAside());
    return keeping;
}

std::string keepInHistory(history::PreparedKeeping &keeping, const history::Keeper &keeper,
                          const history::CompletedDownload &download)
{
    const std::optional<std::string> atOpening = keeping.movedAside();
    const history::Kept kept = keeping.keep(download);
    if (kept.movedAside && kept.movedAside != atOpening)
        tellMovedAside(keeper, *kept.movedAside);
    return kept.failure;
}

} // namespace druvin::cli
