#pragma once
// The run a download is kept as: where it goes and whose it is, from the
// command's options and then the environment.
#include <string>

#include "cli/commands.h"
#include "history/download_keeping.h"
#include "history/location.h"

namespace druvin::cli {

// Refuses (UsageError) history options beside --no-history, and a history
// file that is one of the download's other files.
void checkHistoryOptions(const DownloadOptions &options, const history::Keeper &keeper, const std::string &simulated);

history::Keeper downloadKeeper(const DownloadOptions &options, const history::Environment &environment);

// Keeps the download; a damaged history moved aside is said on standard
// error. Empty when kept, else the history file and why not.
std::string keepRun(const history::Keeper &keeper, const history::CompletedDownload &download);

} // namespace druvin::cli
