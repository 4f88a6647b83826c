/*
 * Puts history push, fleet init and fleet summary on the command line through CLI11. The
 * declarations bind options to fields of a structure the caller owns, so parsing fills the
 * structure and the command's callback then does the work with it. The callbacks keep references
 * to the command set and to these structures, which must therefore outlive the parse. In a
 * callback checkParsed comes first, then what is still an operand or raw text is put into the
 * structure, and the run function comes last.
 */
#include "cli/fleet_declarations.h"

#include <CLI/CLI.hpp>
#include <map>

#include "cli/help_text.h"
#include "cli/option_checks.h"

namespace druvin::cli {

namespace {

// Shared by the URL operand of push and init and by --database of summary, so a new wording has to
// fit all three.
const char *const kUrlHelp =
    "The central server: a libpq connection string (host=... dbname=...) or URI (postgresql://...). PGHOST, "
    "PGSERVICE, ~/.pgpass and sslmode work as for psql; a password in it is refused, as other users can read it "
    "in the process list: put it in ~/.pgpass.";
// The unnamed namespace matters here: history_declarations.cpp has a kHistoryHelp of its own, with
// another text and type.
const char *const kHistoryHelp =
    "The history file. Default: $DRUVIN_HISTORY, else druvin/history.sqlite in the user's data folder.";

} // namespace

// The group that addHistoryCommands returns is the one to pass as `history`, so that function has
// to run before this one.
void addHistoryPushCommand(CommandSet &commands, CLI::App *history, HistoryPushOptions &options)
{
    CLI::App *push = commands.add("push", "Sends the runs the central server does not hold.",
        "Sends every run of the history that the central server does not hold, in batches of whole runs, and "
        "prints how many it sent. The server is asked which runs it acknowledged before are missing (restored "
        "from a backup, deleted) and those are sent again. A run the server holds already is never sent twice, "
        "and one cut off by a push that died is sent by the next. A run the server refuses, or that the history "
        "cannot read, is named with the reason and the others are sent; exit 1 then, and the next push tries it "
        "again. Exit 1 with libpq's reason when the server cannot be reached or does not answer in time.",
        history);
    // The operand gets no field to fill; the callback fetches it with commands.operand() after the
    // parse.
    commands.addOperand(push, "URL", kUrlHelp);
    commands.addPath(push, "--history", options.history, "PATH", kHistoryHelp);
    // A CLI11 flag can also be given a value, as in --all=false; disable_flag_override makes that
    // an error. option_text is needed because the help and the usage line print get_option_text(),
    // which is empty until set.
    push->add_flag("--all", options.all,
                   "Offer every run again, those the server acknowledged too; it keeps each once.")
        ->option_text("--all")
        ->disable_flag_override();
    // `push` is captured by value because the pointer is a local of this function; a reference to
    // it would dangle once the callback runs.
    push->callback([&commands, &options, push] {
        commands.checkParsed(push);
        options.url = commands.operand();
        runHistoryPush(options);
    });
}

void addFleetCommands(CommandSet &commands, FleetInitOptions &init, FleetSummaryOptions &summary)
{
    CLI::App *fleet = commands.addGroup("fleet", "The central server of a line of benches: init, summary.",
                                        "The central PostgreSQL server that the benches of a line push their runs "
                                        "to: fleet init URL makes its schema, fleet summary sums up runs by group.");

    CLI::App *initCommand =
        commands.add("init", "Makes or updates the central schema and gives roles their rights.",
                 "Makes the central schema (druvin) on the server, or brings it up to this program's version; "
                 "refuses a schema made by a newer program and a database not encoded in UTF8. The schema keeps "
                 "runs append-only: a run's records and tallies are taken only in the transaction that inserts it, "
                 "and each run records the role that sent it (pushed_by).",
                 fleet);
    commands.addOperand(initCommand, "URL", kUrlHelp);
    // An empty benchRole means "not given", so an empty argument is refused here; otherwise
    // --bench-role "" would pass for an option left out. Given twice, the last one counts.
    initCommand->add_option("--bench-role", init.benchRole,
                            "A role the administrator made for the benches (or a group of them): it may add runs "
                            "and read them, nothing else.")
        ->option_text("--bench-role ROLE")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->check(nonEmpty());
    // Independent of --bench-role: either, both or neither may be given.
    initCommand->add_option("--reader-role", init.readerRole,
                            "A role the administrator made for those who read the runs (fleet summary --database): "
                            "it may read them, nothing else.")
        ->option_text("--reader-role ROLE")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->check(nonEmpty());
    initCommand->callback([&commands, &init, initCommand] {
        commands.checkParsed(initCommand);
        init.url = commands.operand();
        runFleetInit(init);
    });

    CLI::App *sum = commands.add("summary", "Figures per station, tester or day.",
        "Prints per group its runs and, per wavelength and in total, the figures of summary with the sample "
        "standard deviation of the powers (power_stddev_dbm; null below 2), the yield (pass / graded) and the "
        "process capability cpk = (mean - threshold) / (3 standard deviations), the threshold a lower limit; null "
        "where there is no threshold, or no spread; a total's only where one threshold holds for all its "
        "wavelengths. A day is the date of the run's start on the bench's own clock. From the local history, or "
        "with --database summed on the server; both give the same figures.",
        fleet);
    // An empty database selects the local history, so --database "" has to be refused rather than
    // quietly sum up the wrong source.
    sum->add_option("--database", summary.database, kUrlHelp)
        ->option_text("--database URL")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->check(nonEmpty());
    commands.addPath(sum, "--history", summary.history, "PATH", kHistoryHelp);
    // One table serves both the check and the conversion below, so the names accepted and the
    // names converted cannot drift apart.
    const std::map<std::string, history::GroupBy> groups = {
        {"station", history::GroupBy::Station}, {"tester", history::GroupBy::Tester}, {"day", history::GroupBy::Day}};
    // CLI11 puts each new transform in front of the earlier ones, so nonEmpty, added last, runs
    // first. IsMember then admits only the names, and Transformer replaces the name by its enum
    // value. Transformer alone lets unknown text through, so a bare number such as 1 would be read
    // as an enum value.
    sum->add_option("--by", summary.by, "station, tester (its serial number) or day. Default: station.")
        ->option_text("--by station|tester|day")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->transform(refusing(CLI::IsMember(groups) & CLI::Transformer(groups), "is not station, tester or day"))
        ->transform(nonEmpty());
    // Both options share one help text, which is why it names the two of them. The texts are
    // stored as typed; readBound is what turns such a text into a bound.
    for (auto bound : {std::make_pair("--since", &summary.since), std::make_pair("--until", &summary.until)})
        commands.addPath(sum, bound.first, *bound.second, "DATE",
                         "Only runs started from (--since) or up to (--until) this date, inclusive: YYYY-MM-DD, a "
                         "day on the bench's clock, or a time with its UTC offset (2026-12-17T09:00:00+03:00).");
    // Repeated options gather as texts here and are turned into thresholds only in the callback,
    // when the whole line has been read.
    commands.addThresholds(sum, summary.thresholdTexts,
                           "Grade at N for every wavelength, or WL=N (repeatable) for wavelength WL, as grade does. "
                           "Default: nothing graded.");
    // The field is a bool, so the map makes json true and text false. Without IsMember, --format
    // true would also be taken, as CLI11 reads that word as a bool.
    sum->add_option("--format", summary.json, "text: a table per group. json: {\"groups\": [...]}. Default: text.")
        ->option_text("--format text|json")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->transform(refusing(CLI::IsMember(std::map<std::string, bool>{{"text", false}, {"json", true}}) &
                                 CLI::Transformer(std::map<std::string, bool>{{"text", false}, {"json", true}}),
                             "is neither text nor json"))
        ->transform(nonEmpty());
    commands.addPath(sum, "-o", summary.output, "OUT", "The file to write (- is standard output). Default: -.");
    sum->callback([&commands, &summary, sum] {
        commands.checkParsed(sum);
        // Has to come before runFleetSummary, which is handed the structure with the thresholds
        // filled in.
        readThresholds(summary.thresholdTexts, summary.thresholds);
        runFleetSummary(summary);
    });
}

} // namespace druvin::cli
