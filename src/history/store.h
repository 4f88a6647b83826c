#pragma once
// The history file: runs kept once and read back, by any number of programs
// at once (WAL, a busy timeout).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/summary.h"
#include "core/thresholds.h"
#include "history/group_tally.h"
#include "history/run.h"
#include "history/run_filter.h"

struct sqlite3;

namespace druvin::history {

struct OpenOptions {
    // Make the missing folders above the file (mode 0700); see Location.
    bool createFolders = false;
    // How long to wait for another program's write.
    int busyTimeoutMs = 5000;
    // Each run on the disk before keep returns. Off only to build big files
    // fast, where a crash of the machine may cost the last runs kept.
    bool durable = true;
};

struct PushCandidate {
    std::string id;
    bool acknowledged = false;
};

class Store {
public:
    // Opens for keeping runs: makes the file (and its schema) when missing.
    // A damaged file is moved aside (see movedAside) and a new one begun.
    static Store openForKeeping(const std::string &path, const OpenOptions &options = {});
    // Opens an existing history for reading only. A damaged file, or a
    // database of another program, is an error and is left as it is.
    static Store openForReading(const std::string &path, const OpenOptions &options = {});
    // Opens an existing history to read its runs and note what a server
    // acknowledged: as openForReading, never made, never moved aside, but
    // for writing too when the user may write it (see writable).
    static Store openExisting(const std::string &path, const OpenOptions &options = {});

    Store(Store &&) noexcept = default;
    Store &operator=(Store &&) = delete;
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    const std::string &path() const { return path_; }
    // Where a damaged file was moved to when this store was opened, or when
    // keeping a run found it damaged.
    const std::optional<std::string> &movedAside() const { return movedAside_; }
    bool writable() const { return options_.has_value(); }

    // Keeps the run, all of it or nothing. Its records come from its block.
    // A store opened for keeping that finds the file damaged moves it aside
    // and keeps the run in a new one; when that fails too, the store holds
    // no file any more and is only to be dropped.
    void keep(const Run &run);

    // The runs, newest first, without block and records.
    std::vector<Run> list(const RunFilter &filter = {}) const;
    // The same handed over one at a time, for long lists: `each` gets one
    // Run filled afresh for every run.
    void eachRun(const RunFilter &filter, const std::function<void(const Run &)> &each) const;

    // The id of RUN: a whole id, a unique prefix of at least
    // MinimumRunPrefix characters, or "latest".
    std::string resolve(std::string_view run) const;

    // The whole run, block and records included.
    Run load(const std::string &id) const;

    // Counts and power figures per wavelength of the runs' records, as the
    // summary of their record files reports them: graded at the thresholds
    // when any are given. Texts with the given decimal separator.
    Summary summarize(const RunFilter &filter, const Thresholds &thresholds, char decimalSeparator) const;

    // Tally sums of the runs in `span` per group, wavelength and whole dBm.
    GroupTallies groupTallies(GroupBy by, const Span &span) const;

    // The ids of all runs, oldest kept first, each with whether the central
    // server `server` (its id) has acknowledged it; and the record that it has.
    std::vector<PushCandidate> pushCandidates(const std::string &server) const;
    void acknowledge(const std::string &server, const std::vector<std::string> &ids);

    static constexpr std::size_t MinimumRunPrefix = 6;

    // A file as the system knows it, wherever it is named from.
    struct FileId {
        unsigned long long device, inode;
    };

    // Closes a connection; every statement on it is finalized by then, so
    // closing cannot be refused.
    struct Closer {
        void operator()(sqlite3 *db) const noexcept;
    };

private:
    Store(std::string path, std::unique_ptr<sqlite3, Closer> db, std::optional<std::string> movedAside);
    void keepOnce(const Run &run);
    GroupTallies groupTalliesNow(GroupBy by, const Span &span) const;

    std::string path_;
    std::unique_ptr<sqlite3, Closer> db_;
    std::optional<std::string> movedAside_;
    // How a writer was opened, and the file it opened; none when read-only.
    std::optional<OpenOptions> options_;
    std::optional<FileId> file_;
};

} // namespace druvin::history
