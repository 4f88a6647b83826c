#include "history/download_keeping.h"

#include <exception>
#include <new>
#include <utility>

#include "history/error.h"
#include "history/run_id.h"
#include "history/timestamp.h"

namespace druvin::history {

Run runOf(const Keeper &keeper, const CompletedDownload &download)
{
    Run run;
    run.id = newRunId();
    run.startedAt = localTimestamp(download.started);
    // A clock set back meanwhile must not end a run before it began.
    run.endedAt = localTimestamp(download.ended < download.started ? download.started : download.ended);
    // A name too long for the line's server is cut: the command line
    // refuses one before it downloads, but the window's station comes from
    // the environment and the tester names itself, and neither is a reason
    // to lose a download.
    run.station = boundedFreeText(keeper.station);
    if (keeper.operatorName)
        run.operatorName = boundedFreeText(*keeper.operatorName);
    run.tester = download.tester;
    run.tester.description = boundedFreeText(std::move(run.tester.description));
    run.program = keeper.program;
    run.version = keeper.version;
    run.source = keeper.source;
    run.block = download.block;
    run.decimalSeparator = download.decimalSeparator;
    return run;
}

namespace {

// Runs `step`, turning what it throws into `kept.failure`.
template <typename Step>
void noting(const std::string &path, Kept &kept, Step step)
{
    try {
        step();
    } catch (const HistoryError &e) {
        kept.failure = e.what();
        kept.failureKind = e.kind();
    } catch (const std::bad_alloc &) {
        kept.failure = (path.empty() ? std::string("the history") : path) + ": out of memory";
    } catch (const std::exception &e) {
        kept.failure = (path.empty() ? std::string("the history") : path) + ": " + e.what();
    }
}

} // namespace

PreparedKeeping::PreparedKeeping(const Keeper &keeper) : keeper_(keeper)
{
    noting(keeper.location.path, opening_, [&] {
        OpenOptions options;
        options.createFolders = keeper.location.createFolders;
        store_.emplace(Store::openForKeeping(keeper.location.path, options));
        opening_.movedAside = store_->movedAside();
    });
}

Kept PreparedKeeping::keep(const CompletedDownload &download)
{
    Kept kept = opening_;
    if (!store_)
        return kept;
    noting(keeper_.location.path, kept, [&] {
        const Run run = runOf(keeper_, download);
        store_->keep(run);
        kept.runId = run.id;
    });
    // Damage found by keeping moves the file too.
    kept.movedAside = store_->movedAside();
    store_.reset();
    return kept;
}

Kept keepDownload(const Keeper &keeper, const CompletedDownload &download)
{
    return PreparedKeeping(keeper).keep(download);
}

} // namespace druvin::history
