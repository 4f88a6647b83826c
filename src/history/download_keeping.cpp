#include "history/download_keeping.h"

#include <exception>
#include <new>

#include "history/error.h"
#include "history/run_id.h"
#include "history/store.h"
#include "history/timestamp.h"

namespace druvin::history {

Run runOf(const Keeper &keeper, const CompletedDownload &download)
{
    Run run;
    run.id = newRunId();
    run.startedAt = localTimestamp(download.started);
    // A clock set back meanwhile must not end a run before it began.
    run.endedAt = localTimestamp(download.ended < download.started ? download.started : download.ended);
    run.station = keeper.station;
    run.operatorName = keeper.operatorName;
    run.tester = download.tester;
    run.program = keeper.program;
    run.version = keeper.version;
    run.source = keeper.source;
    run.block = download.block;
    run.decimalSeparator = download.decimalSeparator;
    return run;
}

Kept keepDownload(const Keeper &keeper, const CompletedDownload &download)
{
    Kept kept;
    const std::string &path = keeper.location.path;
    try {
        OpenOptions options;
        options.createFolders = keeper.location.createFolders;
        Store store = Store::openForKeeping(path, options);
        kept.movedAside = store.movedAside();
        const Run run = runOf(keeper, download);
        store.keep(run);
        kept.runId = run.id;
    } catch (const HistoryError &e) {
        kept.failure = e.what();
    } catch (const std::bad_alloc &) {
        kept.failure = (path.empty() ? std::string("the history") : path) + ": out of memory";
    } catch (const std::exception &e) {
        kept.failure = (path.empty() ? std::string("the history") : path) + ": " + e.what();
    }
    return kept;
}

} // namespace druvin::history
