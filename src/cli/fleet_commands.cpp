/*
 * Sends kept runs from a local history to a central server, prepares that server's schema and
 * roles, and sums runs up by group from either place. Each command checks its URL, roles or time
 * bounds first, as usage errors, and only then opens a history or a connection. The work itself
 * runs inside reported(), which turns the library's fleet and history errors into the CLI's
 * Failure. Push hands an opened store and a connection to fleet::push, while the summary brings
 * local or server tallies into one form, so grouping, thresholds and printing are shared.
 */
#include "cli/fleet_commands.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "cli/commands.h"
#include "cli/escaped.h"
#include "cli/output_file.h"
#include "cli/standard_streams.h"
#include "fleet/central_schema.h"
#include "fleet/connection.h"
#include "fleet/error.h"
#include "fleet/group_summary.h"
#include "fleet/push.h"
#include "fleet/server_tally.h"
#include "history/error.h"
#include "history/location.h"
#include "history/store.h"
#include "history/timestamp.h"

namespace druvin::cli {

namespace {

history::Location historyLocation(const std::string &given)
{
    // The false matches downloadKeeper: a file named for one command must already have its folder.
    if (!given.empty())
        return {given, false};
    return history::locate(history::processEnvironment());
}

// A URL that cannot be used is the command line's fault (exit 2); libpq
// that cannot be loaded to read it is not (exit 1).
void checkUrl(const std::string &url)
{
    std::string problem;
    try {
        problem = fleet::urlProblem(url);
    } catch (const fleet::FleetError &e) {
        // Caught here because the commands call checkUrl before they enter reported().
        throw Failure{e.what()};
    }
    if (!problem.empty())
        throw UsageError{problem};
}

// The history a push sends from; none when nothing is kept yet where no
// history was named. A history named and not there, or one that cannot be
// looked at, is a failure.
std::optional<history::Store> existingHistory(const std::string &path, bool named)
{
    struct stat info {};
    // An empty path skips stat, so errno is stale then; that is why the test below looks at the
    // path before errno. Only ENOENT counts as not there: a folder that may not be searched, for
    // instance, is a failure even when no history was named.
    if (path.empty() || ::stat(path.c_str(), &info) != 0) {
        if (!path.empty() && errno != ENOENT)
            throw Failure{path + ": cannot look at the history: " + std::strerror(errno)};
        if (named)
            throw Failure{path + ": no history is kept there"};
        return std::nullopt;
    }
    try {
        return history::Store::openExisting(path);
    } catch (const history::HistoryError &e) {
        // An empty file is a history not begun; it is no failure unnamed.
        if (e.kind() == history::HistoryError::Kind::Missing && !named && info.st_size == 0)
            return std::nullopt;
        // Goes on as a HistoryError, which reported() around the push turns into a Failure.
        throw;
    }
}

// Only these two library errors are translated; a Failure or UsageError thrown by the work is not
// converted here.
template <typename Work>
void reported(Work work)
{
    try {
        work();
    } catch (const fleet::FleetError &e) {
        throw Failure{e.what()};
    } catch (const history::HistoryError &e) {
        throw Failure{e.what()};
    }
}

} // namespace

void readBound(const std::string &option, const std::string &text, history::Span &span, bool since)
{
    // The length is tested first, which keeps the indexes 4 and 7 in range. For 2024-03-05 the
    // text 2024-03-05T00:00:00Z is parsed only to prove the day real; its milliseconds are dropped
    // and the day is stored as text, leaving sinceMs and untilMs alone.
    const bool date = text.size() == 10 && text[4] == '-' && text[7] == '-' &&
                      history::utcMilliseconds(text + "T00:00:00Z").has_value();
    if (date) {
        (since ? span.sinceDay : span.untilDay) = text;
        return;
    }
    // Ten characters that failed as a date come here too, and are refused unless they parse as a
    // time.
    const std::optional<std::int64_t> ms = history::utcMilliseconds(text);
    if (!ms)
        throw UsageError{option + " '" + text +
                         "' is neither a date (YYYY-MM-DD) nor a time with its UTC offset "
                         "(YYYY-MM-DDTHH:MM:SS+HH:MM or Z)"};
    (since ? span.sinceMs : span.untilMs) = *ms;
}

void runHistoryPush(const HistoryPushOptions &options)
{
    checkUrl(options.url);
    const history::Location where = historyLocation(options.history);
    reported([&] {
        // Looked at before the server is asked; pushing never makes, moves
        // or mends a history, whatever it finds.
        std::optional<history::Store> store = existingHistory(where.path, !options.history.empty());
        fleet::Connection server(options.url);
        fleet::PushOutcome outcome;
        if (store) {
            fleet::PushOptions pushing;
            pushing.all = options.all;
            pushing.remember = store->writable();
            if (!pushing.remember)
                std::fprintf(stderr,
                             "druvin-cli: %s: the history is read-only: what the server acknowledges is not "
                             "recorded in it\n",
                             shownField(where.path).c_str());
            outcome = fleet::push(*store, server, pushing);
        } else {
            // With no history there is nothing to push, but the server is still checked before a
            // count is printed.
            fleet::requireCentral(server);
        }
        std::string text = "sent " + std::to_string(outcome.sent) + (outcome.sent == 1 ? " run" : " runs");
        if (outcome.held > 0)
            text += "; the server held " + std::to_string(outcome.held) + " more already";
        // Written before the skipped runs are told, so the count of what was sent appears even
        // when the command then fails.
        writeStandardOutput(text + "\n");
        // Each run not sent, named; the next push tries them again.
        for (const fleet::SkippedRun &run : outcome.skipped)
            std::fprintf(stderr, "druvin-cli: %s\n", shownField(run.reason).c_str());
        if (!outcome.skipped.empty())
            throw Failure{std::to_string(outcome.skipped.size()) +
                          (outcome.skipped.size() == 1 ? " run was" : " runs were") +
                          " not sent; the next push tries again"};
    });
}

void runFleetInit(const FleetInitOptions &options)
{
    checkUrl(options.url);
    // Two roles left out are both empty and so equal; without the first test that would be
    // refused.
    if (!options.benchRole.empty() && options.benchRole == options.readerRole)
        throw UsageError{"--bench-role and --reader-role name the same role '" + options.benchRole +
                         "'; a bench adds runs, a reader only reads"};
    reported([&] {
        fleet::Connection server(options.url);
        const fleet::InitOutcome outcome = fleet::initCentral(server, {options.benchRole, options.readerRole});
        const std::string to = std::to_string(outcome.to);
        // Equality is tested first, so version 0 means newly made only when the version changed.
        // From 1 to 3 reads as brought from version 1 to 3.
        std::string text = outcome.from == outcome.to ? "the central schema is of version " + to + " already\n"
                           : outcome.from == 0        ? "made the central schema, version " + to + "\n"
                                                      : "brought the central schema from version " +
                                                     std::to_string(outcome.from) + " to " + to + "\n";
        if (!options.benchRole.empty())
            text += "the role '" + escapedField(options.benchRole) + "' may add runs and read them\n";
        if (!options.readerRole.empty())
            text += "the role '" + escapedField(options.readerRole) + "' may read the runs\n";
        writeStandardOutput(text);
    });
}

void runFleetSummary(const FleetSummaryOptions &options)
{
    history::Span span;
    if (!options.since.empty())
        readBound("--since", options.since, span, true);
    if (!options.until.empty())
        readBound("--until", options.until, span, false);
    const bool local = options.database.empty();
    std::string historyPath;
    if (local)
        historyPath = historyLocation(options.history).path;
    else
        checkUrl(options.database);
    OutputFile out(options.output, OutputFile::OnStandardOutput::Held);
    // Opened before the tallies are gathered, so an output that cannot be opened fails before any
    // history or server is read.
    out.open();
    reported([&] {
        history::GroupTallies tallies;
        if (local) {
            // Only an empty path or ENOENT gives empty tallies, even for a history named by
            // option, unlike push. Any other stat error goes on to openForReading instead of
            // passing for a history without runs.
            struct stat info {};
            // No history yet: no runs, rather than a failure.
            if (!historyPath.empty() && (::stat(historyPath.c_str(), &info) == 0 || errno != ENOENT))
                tallies = history::Store::openForReading(historyPath).groupTallies(options.by, span);
        } else {
            fleet::Connection server(options.database);
            tallies = fleet::serverTallies(server, options.by, span);
        }
        const std::vector<fleet::GroupSummary> groups = fleet::summarizeGroups(tallies, options.thresholds);
        out.write(options.json ? fleet::groupsJson(groups, options.by) : fleet::groupsText(groups, options.by));
    });
    // Reached only when the work did not throw, so a failed summary is not committed.
    out.commit();
}

} // namespace druvin::cli
