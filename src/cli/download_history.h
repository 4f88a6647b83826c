#pragma once
// The run a download is kept as: where it goes and whose it is, from the
// command's options and then the environment.
#include <memory>
#include <string>

#include "cli/commands.h"
#include "history/download_keeping.h"
#include "history/location.h"

namespace druvin::cli {

// Refuses (UsageError) history options beside --no-history, and a history
// file that is one of the download's other files.
void checkHistoryOptions(const DownloadOptions &options, const history::Keeper &keeper, const std::string &simulated);

history::Keeper downloadKeeper(const DownloadOptions &options, const history::Environment &environment);

// The history opened for keeping the download that is about to begin; a
// damaged history moved aside is said on standard error at once, whatever
// becomes of the download.
std::unique_ptr<history::PreparedKeeping> openHistory(const history::Keeper &keeper);

// Keeps the download; why it was not kept, or empty. A damaged history
// found and moved aside by keeping is said on standard error.
std::string keepInHistory(history::PreparedKeeping &keeping, const history::Keeper &keeper,
                          const history::CompletedDownload &download);

} // namespace druvin::cli
