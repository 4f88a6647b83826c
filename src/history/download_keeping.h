#pragma once
// A completed download kept as a run: the one road the window and the
// command line both take, so that their runs differ only in what they say
// of themselves.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/error.h"
#include "history/location.h"
#include "history/run.h"
#include "history/store.h"

namespace druvin::history {

// Who keeps downloads, and where: the same for every download of one
// program's run.
struct Keeper {
    Location location;
    std::string station;
    std::optional<std::string> operatorName;
    std::string program; // the executable: "druvin" or "druvin-cli"
    std::string version;
    Source source = Source::Cli;
};

// One completed download, as the link gave it.
struct CompletedDownload {
    // When the request went out, and when the last byte of the block came.
    std::chrono::system_clock::time_point started, ended;
    Tester tester;
    std::vector<std::uint8_t> block;
    // The separator the download's record file is written with.
    char decimalSeparator = '.';
};

// The run `download` is kept as, under a new id.
Run runOf(const Keeper &keeper, const CompletedDownload &download);

// What became of keeping a download. A history that cannot be written
// never costs the download, so nothing here is thrown.
struct Kept {
    std::string runId;                     // empty when not kept
    std::string failure;                   // why not: the history file, then the reason
    std::optional<std::string> movedAside; // a damaged history moved there (on opening or keeping), a new one begun
    // The failure's kind; none when the history could not name it.
    std::optional<HistoryError::Kind> failureKind;
    bool kept() const { return !runId.empty(); }
};

Kept keepDownload(const Keeper &keeper, const CompletedDownload &download);

// The history opened before the download it keeps ends, so that opening it
// (the file, its schema and log, the library's first use: a few ms) passes
// while the block is still on the wire. What fails when opening is told by
// keep, as keepDownload tells it.
class PreparedKeeping {
public:
    explicit PreparedKeeping(const Keeper &keeper);
    // A damaged history moved aside on opening, a new one begun.
    const std::optional<std::string> &movedAside() const { return opening_.movedAside; }
    // Keeps the download and closes the history; once.
    Kept keep(const CompletedDownload &download);

private:
    const Keeper &keeper_;
    std::optional<Store> store_;
    Kept opening_; // the failure or the moving aside of opening
};

} // namespace druvin::history
