// The history's commands on the command line, and --run for the commands
// that read a kept run in place of a record file.
#include <CLI/CLI.hpp>
#include <map>
#include <string>

#include "cli/command_declarations.h"
#include "cli/format_option.h"
#include "cli/history_dates.h"
#include "cli/option_checks.h"

namespace druvin::cli {

namespace {

// Used for the history commands here and for --history beside --run, so the default is described
// alike.
const std::string kHistoryHelp =
    "The history file to read. Default: $DRUVIN_HISTORY, else druvin/history.sqlite under $XDG_DATA_HOME, "
    "else ~/.local/share/druvin/history.sqlite.";

const char *const kRunHelp = "The run: its whole id, a prefix of it of at least 6 characters, or latest "
                             "(the run begun last).";

void addHistoryOption(CommandSet &commands, CLI::App *c, std::string &path)
{
    commands.addPath(c, "--history", path, "PATH", kHistoryHelp.c_str());
}

// A DATE option, read once parsed: a usage error names the option and the forms.
void addDate(CLI::App *c, const char *name, std::string &text, const char *help)
{
    // Stores the text only. The date is read by readDate in the callback, where a bad one can be
    // reported with the option's name and the accepted forms.
    c->add_option(name, text, help)
        ->option_text(std::string(name) + " DATE")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->check(nonEmpty());
}

// Returns no value when the option was not given, which leaves that side of the list unbounded. A
// text that is no date never ends up as "no bound": it throws.
std::optional<std::int64_t> readDate(CLI::App *c, const char *name, const std::string &text, DateBound bound)
{
    // Asks CLI11 whether the option was on the command line instead of testing the text. `name`
    // must be declared on `c`, or count throws.
    if (c->count(name) == 0)
        return std::nullopt;
    const std::optional<std::int64_t> ms = dateBound(text, bound);
    if (!ms)
        throw UsageError{std::string("option ") + name + ": '" + text + "' is not a date: give " + DateForms};
    return ms;
}

void addRunOperand(CommandSet &commands, CLI::App *c)
{
    commands.addOperand(c, "RUN", kRunHelp);
}

// Call it from a callback only, as the operand is known once the line is parsed. The operand is
// declared without a nonEmpty check, so an empty RUN is turned down here, before it can be looked
// up as an id or prefix.
const std::string &runOperand(const CommandSet &commands)
{
    if (commands.operand().empty())
        throw UsageError{"RUN may not be empty"};
    return commands.operand();
}

} // namespace

// First half of a pair: the command declares the options with this and calls readRunChoice after
// the parse to check and complete the choice.
void addRunOptions(CommandSet &commands, CLI::App *c, RunChoice &choice)
{
    // replacesOperand ties --run to the operand, so that a run can stand in place of RECORDS. The
    // help ends with kRunHelp, the same words show and export use for RUN.
    commands.replacesOperand(c->add_option("--run", choice.run,
                                           std::string("Read the record file a kept run's download wrote, rebuilt "
                                                       "from the history, in place of RECORDS; its numbers with "
                                                       "--decimal-separator if given, else with the run's own. ") +
                                               kRunHelp)
                                 ->option_text("--run RUN")
                                 ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
                                 ->check(nonEmpty()));
    // The option can be parsed without --run; readRunChoice is what refuses that combination.
    addHistoryOption(commands, c, choice.history);
}

// Expects a command set up by addRunOptions, and one that declares the separator option too, since
// count throws for a name the command does not have. `separator` is the value as parsed, whether
// given or the default.
void readRunChoice(CLI::App *c, RunChoice &choice, char separator)
{
    // Without --run the command reads a record file, where a history path would have no effect, so
    // --history is refused instead of being ignored. The choice is otherwise left untouched.
    if (c->count("--run") == 0) {
        if (c->count("--history") > 0)
            throw UsageError{"--history goes with --run"};
        return;
    }
    // Set only when the user gave the option. Copying the default as well would override the
    // separator the run was recorded with.
    if (c->count(SeparatorOption) > 0)
        choice.separator = separator;
}

// Declares list, show and export under one group and returns the group, so that push can be added
// to it from elsewhere. The callbacks hold references to `commands` and the three structures,
// which have to live until parsing is done.
CLI::App *addHistoryCommands(CommandSet &commands, HistoryListOptions &list, HistoryRunOptions &show,
                        HistoryRunOptions &exporting)
{
    CLI::App *history = commands.addGroup(
        "history", "Lists, shows, exports and pushes the downloads kept in the history.",
        "Every download is kept in the history, a SQLite file: when and where it was made, by whom, with which "
        "tester and program, and the memory block as received. These commands read it back, or push it to a line's "
        "central server; none changes a run.");

    CLI::App *listing =
        commands.add("list", "Lists the kept runs, newest first.",
                     "Lists the kept runs, newest first. text: one run a line under a header, aligned: its whole "
                     "id, start, number of records, source (cli or window), tester serial, station and operator "
                     "(- when none); texts escaped as list escapes them. json: {\"runs\": [{\"id\", "
                     "\"started_at\", \"ended_at\", \"station\", \"operator\" (null when none), \"tester\": "
                     "{\"description\", \"serial\", \"port\"}, \"program\" (name and version), \"source\", "
                     "\"records\"}]}, bytes that are not UTF-8 as U+FFFD. No history there yet lists no run.",
                     history);
    addHistoryOption(commands, listing, list.history);
    // The joined text is a temporary that lives until the call ends. That is enough, as addDate
    // passes it to add_option, which keeps its own copy.
    addDate(listing, "--since", list.sinceText,
            (std::string("Only runs begun at or after DATE: ") + DateForms + ".").c_str());
    addDate(listing, "--until", list.untilText, "Only runs begun at or before DATE; a plain YYYY-MM-DD includes that day.");
    commands.addPath(listing, "--tester", list.testerSerial, "SERIAL", "Only runs of the tester of this serial number.");
    commands.addPath(listing, "--station", list.station, "NAME", "Only runs made at this station.");
    // The braced list takes no part in deducing the template's type; list.json alone makes it
    // bool, so the values must be true and false.
    addFormat(listing, list.json, {{"text", false}, {"json", true}}, "text|json", "is neither text nor json",
              "Default: text.");
    commands.addPath(listing, "-o", list.output, "OUT", "The file to write (- is standard output). Default: -.");
    listing->callback([&commands, &list, listing] {
        commands.checkParsed(listing);
        // The bounds are inclusive. On a bench at UTC+3, 2026-12-17 gives 2026-12-16T21:00:00.000Z
        // for --since and 2026-12-17T20:59:59.999Z for --until, so the same date in both selects
        // that whole day.
        list.sinceMs = readDate(listing, "--since", list.sinceText, DateBound::Since);
        list.untilMs = readDate(listing, "--until", list.untilText, DateBound::Until);
        // Records that the option was on the command line, which the text, empty by default,
        // cannot show by itself.
        list.testerGiven = listing->count("--tester") > 0;
        list.stationGiven = listing->count("--station") > 0;
        runHistoryList(list);
    });

    CLI::App *showing =
        commands.add("show", "Prints a kept run's facts, then its records as show prints them.",
                     "Prints the run's facts, one a line (texts escaped as list escapes them), a blank line, then "
                     "its records as show prints the record file its download wrote.",
                     history);
    // Declared before the options so that the usage line shows RUN first.
    addRunOperand(commands, showing);
    addHistoryOption(commands, showing, show.run.history);
    // show declares no format, output or separator option, so those fields of its structure keep
    // their defaults when runHistoryShow gets it.
    showing->callback([&commands, &show, showing] {
        commands.checkParsed(showing);
        show.run.run = runOperand(commands);
        runHistoryShow(show);
    });

    CLI::App *exportCommand = commands.add(
        "export", "Writes a kept run's record file, block, CSV or JSON.",
        "Writes what a kept run's download gave. records: the record file the download wrote, byte for byte; "
        "with --decimal-separator, rebuilt with that separator. block: the 3006-byte memory block as received. "
        "csv, json: as export writes the record file.",
        history);
    addRunOperand(commands, exportCommand);
    addHistoryOption(commands, exportCommand, exporting.run.history);
    // Here the value type comes from exporting.format, so each name maps to a RunExportFormat. A
    // new format needs its entry in the map and its name in both texts after it.
    addFormat(exportCommand, exporting.format,
              {{"records", RunExportFormat::Records},
               {"block", RunExportFormat::Block},
               {"csv", RunExportFormat::Csv},
               {"json", RunExportFormat::Json}},
              "records|block|csv|json", "is none of records, block, csv and json", "Default: records.");
    commands.addPath(exportCommand, "-o", exporting.output, "OUT",
                     "The file to write (- is standard output). Default: -.");
    // Parsed into decimalSeparator, a plain char that starts as '.', and not straight into the run
    // choice; the callback decides whether it counts.
    commands.addSeparator(exportCommand, exporting.decimalSeparator);
    exportCommand->callback([&commands, &exporting, exportCommand] {
        commands.checkParsed(exportCommand, &exporting.decimalSeparator);
        exporting.run.run = runOperand(commands);
        // A '.' in decimalSeparator may be the default or the user's own, and only the count tells
        // them apart. Copied regardless, it would turn a run recorded with commas into one with
        // points, and the records export would no longer match the downloaded file byte for byte.
        if (exportCommand->count(SeparatorOption) > 0)
            exporting.run.separator = exporting.decimalSeparator;
        runHistoryExport(exporting);
    });
    return history;
}

} // namespace druvin::cli
