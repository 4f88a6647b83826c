/*
 * Declares the commands of the program to CLI11 and ties each to the function that carries it out.
 * An add function registers its options through CommandSet, handing over fields of the caller's
 * options struct for the parser to fill, and sets a callback. When its command is parsed, the
 * callback runs checkParsed first, then works out what depends on several options or on an
 * option's absence, and at last calls the run function. The work therefore happens inside CLI11's
 * parse, and the CommandSet and the options structs, captured by reference, must outlive it.
 */
#include "cli/command_declarations.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "cli/format_option.h"
#include "cli/help_text.h"
#include "cli/option_checks.h"
#include "core/cp1251.h"
#include "core/messages.h"
#include "core/numtext.h"
#include "core/settings.h"
#include "history/run.h"

namespace druvin::cli {

namespace {

const char *const kRecordsIn = "The record file to read (- is standard input).";
const char *const kRecordsOut = "The record file to write (- is standard output). Required.";

// How report and summary grade first, as grade does.
const std::string kGradeFirst = "as grade does: N for every row, WL=N (repeatable) for the rows of wavelength WL.";

// Longer waits are surely a mistake; the limit keeps the deadline's
// arithmetic far from overflow.
constexpr double kMaxTimeout = 1e6;

// The format a report's name asks for, when --format does not say.
ReportFormat formatOfName(const std::string &path)
{
    const std::size_t dot = path.rfind('.');
    // A dot counts only after the last slash: "out.pdf/report" has its dot in a folder name and so
    // no extension. Without one, as for "-", the result is Xlsx.
    std::string extension = dot == std::string::npos || path.find('/', dot) != std::string::npos ? "" : path.substr(dot);
    // Lowers ASCII letters by hand, so the result does not hang on the locale: "A.PDF" gives
    // ".pdf".
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return extension == ".pdf" ? ReportFormat::Pdf : ReportFormat::Xlsx;
}

std::string windows1251(const char *utf8)
{
    std::string text;
    cp1251::fromUtf8(utf8, text);
    return text;
}

// Where the download's run is kept, and as whose.
void addHistoryOptions(CommandSet &commands, CLI::App *download, DownloadOptions &options)
{
    // Without disable_flag_override CLI11 would accept "--no-history=false" and still count the
    // flag once, and the callback, which goes by the count alone, would then turn the history off.
    download->add_flag("--no-history", "Keep no run of this download in the history.")
        ->option_text("--no-history")
        ->disable_flag_override();
    commands.addPath(download, "--history", options.history, "PATH",
                     "Keep the run in the history file PATH, whose folder must exist. Default: $DRUVIN_HISTORY, "
                     "else druvin/history.sqlite under $XDG_DATA_HOME or ~/.local/share.");
    // The help takes the limit from the history's own constant, so the two cannot drift apart.
    const std::string longest = std::to_string(history::MaxFreeTextBytes);
    // The text is built for this one call and gone after it, so addPath must not keep the bare
    // pointer. The same goes for --operator below.
    commands.addPath(download, "--station", options.station, "NAME",
                     ("The bench the run is taken at, at most " + longest +
                      " bytes. Default: $DRUVIN_STATION, else the host name.")
                         .c_str());
    commands.addPath(download, "--operator", options.operatorName, "NAME",
                     ("Who takes the run, at most " + longest + " bytes. Default: nobody is named.").c_str());
    // Sets the footer anew rather than adding to it, so the common exit codes are repeated before
    // those of download.
    download->footer(std::string(ExitCodesHelp) + DownloadExitHelp);
}

} // namespace

void addListCommand(CommandSet &commands)
{
    CLI::App *list =
        commands.add("list", "Lists the attached FTDI serial devices.",
                     "Lists the FTDI serial devices, one a line, the columns separated by tabs: index, description, "
                     "USB serial number, device file, its /dev/serial/by-id link, and whether the description is one "
                     "of the accepted testers (accepted or not accepted). A missing serial number or link shows as -. "
                     "Backslashes, tabs, line breaks, other control characters and bytes that are not UTF-8 show "
                     "escaped (\\\\, \\t, \\n, \\xNN), so a device is always one line. "
                     "With no FTDI device attached, says so on standard error.");
    // The callback runs long after this function has returned, so the local pointer is captured by
    // value; by reference it would dangle. The other commands do the same with theirs.
    list->callback([&commands, list] {
        commands.checkParsed(list);
        runList();
    });
}

void addDownloadCommand(CommandSet &commands, DownloadOptions &options)
{
    CLI::App *download =
        commands.add("download", "Downloads the tester's memory and writes its records.",
                     "Downloads the memory of the attached tester and writes its records. Both outputs are checked "
                     "before the tester is asked; the block file is written first, and stays, complete, if the "
                     "record file then cannot be written. Every download is first kept as a run in the history "
                     "(see --history): when it cannot be written, the outputs are still written, and the "
                     "command exits 3.");
    // A flag that may carry "=BLOCK" and never takes the next word.
    download
        ->add_flag("--simulate{}", options.simulateBlock,
                   "Use the built-in simulated tester, its memory read from the 3006-byte file BLOCK if given "
                   "(- is standard input). Default: the attached tester.")
        ->option_text("--simulate[=BLOCK]")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    commands.addPath(download, "--port", options.port, "PATH",
                     "Use only the FTDI bridge with this device file: /dev/ttyUSB0, or better its stable "
                     "/dev/serial/by-id/... link (see list). Default: the last FTDI device listed, which must be a "
                     "tester; with several testers attached, download refuses and names them.");
    commands.addPath(download, "--serial", options.serial, "SERIAL",
                     "Use only the FTDI bridge with this USB serial number (see list). Default: as for --port.");
    // CLI11 puts each new transform in front of the earlier ones, so nonEmpty, added last, runs
    // first and an empty text never reaches the number check. Range includes its lower bound, so
    // PositiveNumber is what shuts out 0: "0" is refused, "1000000" accepted, "1000001" refused.
    download
        ->add_option("--timeout", options.timeoutSeconds,
                     "How long to wait for the memory block, in seconds. Default: 10.")
        ->option_text("--timeout SECONDS")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->transform(refusing(plainNumber() & CLI::PositiveNumber & CLI::Range(0.0, kMaxTimeout),
                             "is not a number of seconds above 0 and at most " + formatGeneral(kMaxTimeout, '.')))
        ->transform(nonEmpty());
    commands.addPath(download, "--block-out", options.blockOut, "FILE",
                     "Also keep the raw 3006-byte memory block in FILE (- is standard output). Default: not kept.");
    commands.addPath(download, "-o", options.records, "RECORDS", kRecordsOut)->required();
    commands.addSeparator(download, options.decimalSeparator);
    addHistoryOptions(commands, download, options);
    download->callback([&commands, &options, download] {
        commands.checkParsed(download, &options.decimalSeparator);
        // A bare --simulate leaves simulateBlock empty, just as when the option is absent, so the
        // count has to tell them apart. It must be set before runDownload reads it.
        options.simulate = download->count("--simulate") > 0;
        options.keepHistory = download->count("--no-history") == 0;
        runDownload(options);
    });
}

void addDecodeCommand(CommandSet &commands, DecodeOptions &options)
{
    CLI::App *decode =
        commands.add("decode", "Decodes a memory block file into a record file.",
                     "Decodes a memory block file, as download --block-out writes it, into a record file.");
    // The operand is declared without a field to fill; the callback fetches it with
    // commands.operand() once parsing is done.
    commands.addOperand(decode, "BLOCK", "The 3006-byte memory block file to read (- is standard input).");
    commands.addPath(decode, "-o", options.records, "RECORDS", kRecordsOut)->required();
    commands.addSeparator(decode, options.decimalSeparator);
    // checkParsed gets the address of the separator field here, and so comes before runDecode uses
    // that field.
    decode->callback([&commands, &options, decode] {
        commands.checkParsed(decode, &options.decimalSeparator);
        options.block = commands.operand();
        runDecode(options);
    });
}

void addGradeCommand(CommandSet &commands, GradeOptions &options)
{
    CLI::App *grade = commands.add("grade", "Grades every record against a threshold.",
                                   "Grades every record against the threshold: the deviation of its power from the "
                                   "threshold, in dB, and the verdict.");
    commands.addOperand(grade, "RECORDS", kRecordsIn);
    // The range in the help is made from the same constants that name the limits, so a changed
    // limit shows there by itself.
    const std::string range = std::to_string(ThresholdMin) + " to " + std::to_string(ThresholdMax);
    // The thresholds are gathered as texts, since one may be a plain N or a pair WL=N;
    // readThresholds turns them into numbers in the callback.
    commands
        .addThresholds(grade, options.thresholdTexts,
                       "The threshold in dBm, a whole number from " + range +
                           ". Required. Given as WL=N (repeatable), it grades the rows whose wavelength is WL at N "
                           "instead; a row with a power whose wavelength has no threshold, when no plain one is "
                           "given, fails the command.")
        ->required();
    // CLI11 applies transforms only to values given on the command line, so a default never passes
    // through verdictText() and is put into Windows-1251 here. The help below quotes the UTF-8
    // original instead.
    options.passText = windows1251(DefaultPassText);
    options.failText = windows1251(DefaultFailText);
    // The tuples are copied by the loop, so they hold pointers to the fields: add_option then
    // binds the real passText and failText, not a copy that is gone after the turn.
    for (auto verdict : {std::make_tuple("--pass", &options.passText, "passes", DefaultPassText),
                         std::make_tuple("--fail", &options.failText, "fails", DefaultFailText)}) {
        const char *name = std::get<0>(verdict);
        commands.allowEmpty(grade
                                ->add_option(name, *std::get<1>(verdict),
                                             std::string("The verdict of a record that ") + std::get<2>(verdict) +
                                                 ". Default: \"" + std::get<3>(verdict) + "\".")
                                ->option_text(name + std::string(" TEXT"))
                                ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
                                ->transform(verdictText()));
    }
    commands
        .addPath(grade, "-o", options.output, "RECORDS",
                 "The record file to write (- is standard output, written only once every record is graded). "
                 "It may be the one read, which is then replaced by its graded copy: the one command that writes "
                 "over its input; the others refuse. Required.")
        ->required();
    commands.addSeparator(grade, options.decimalSeparator);
    grade->callback([&commands, &options, grade] {
        commands.checkParsed(grade, &options.decimalSeparator);
        // The texts are complete only after parsing, and runGrade is handed the options struct
        // alone, so the thresholds have to be filled in before it is called.
        readThresholds(options.thresholdTexts, options.thresholds);
        options.records = commands.operand();
        runGrade(options);
    });
}

void addReportCommand(CommandSet &commands, ReportOptions &options)
{
    // DRUVIN_MODULE_FULL_DIR is joined to the text around it by the compiler, so it must be
    // defined as a string literal.
    CLI::App *report =
        commands.add("report", "Builds the spreadsheet report or the PDF certificate of records.",
                     "Builds the formatted spreadsheet report of a record file, or with --format pdf a printable "
                     "A4 certificate: title, date and time, operator, source file, the summary per wavelength, a "
                     "chart of the powers with the thresholds, and every record. When SOURCE_DATE_EPOCH is set, the "
                     "certificate's date and metadata and the workbook's creation date use it, so two certificates "
                     "of one file are byte-identical. The certificate is written by a module looked for only in "
                     DRUVIN_MODULE_FULL_DIR " and beside the program itself.");
    commands.addOperand(report, "RECORDS", kRecordsIn);
    addFormat(report, options.format, {{"xlsx", ReportFormat::Xlsx}, {"pdf", ReportFormat::Pdf}}, "xlsx|pdf",
              "is neither xlsx nor pdf",
              "xlsx: the spreadsheet report. pdf: the certificate. Default: pdf when REPORT ends in .pdf, "
              "otherwise xlsx (letter case aside).");
    commands
        .addPath(report, "-o", options.report, "REPORT",
                 "The report to write (- is standard output, a copy of the report once built in a temporary "
                 "file). Required.")
        ->required();
    // Not required here, unlike in grade: without a threshold the records are reported with the
    // deviations and verdicts the file holds.
    commands.addThresholds(report, options.thresholdTexts,
                           "Grade the records first, " + kGradeFirst + " Default: as the file holds them.");
    for (auto text : {std::make_tuple("--operator", &options.operatorName, "The operator the certificate names."),
                      std::make_tuple("--title", &options.title,
                                      "The certificate's title. Default: \""
                                      "Протокол измерений оптической мощности\".")}) {
        // check appends, so nonEmpty runs before utf8Text, the reverse of how stacked transforms
        // run. It also leaves the value as given, where the verdicts of grade go through a
        // transform.
        report->add_option(std::get<0>(text), *std::get<1>(text), std::get<2>(text))
            ->option_text(std::get<0>(text) + std::string(" TEXT"))
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
            ->check(nonEmpty())
            ->check(utf8Text());
    }
    addRunOptions(commands, report, options.kept);
    commands.addSeparator(report, options.decimalSeparator);
    report->callback([&commands, &options, report] {
        commands.checkParsed(report, &options.decimalSeparator);
        // The name decides only when --format is absent: "--format xlsx -o a.pdf" stays xlsx,
        // while "-o a.pdf" alone gives pdf. This has to come before the next check, or --title
        // with "-o a.pdf" would be refused.
        if (report->count("--format") == 0)
            options.format = formatOfName(options.report);
        // Goes by the count and not by the fields' contents. With "-o a.xlsx --title X" and no
        // --format, the format is xlsx and the command stops here with a usage message.
        if (options.format != ReportFormat::Pdf)
            for (const char *option : {"--operator", "--title"})
                if (report->count(option) > 0)
                    throw UsageError{std::string(option) + " goes with --format pdf"};
        readThresholds(options.thresholdTexts, options.thresholds);
        readRunChoice(report, options.kept, options.decimalSeparator);
        // A run chosen from the history takes the place of the record file: records is then left
        // empty and the operand is not asked for. readRunChoice must come first, because it is
        // given the struct that holds the run.
        options.records = options.kept.run.empty() ? commands.operand() : std::string();
        runReport(options);
    });
}

void addShowCommand(CommandSet &commands, ShowOptions &options)
{
    CLI::App *show = commands.add("show", "Prints the records as the window's table shows them.",
                                  "Prints the records as the window's table shows them, one record a line, the "
                                  "columns separated by tabs.");
    commands.addOperand(show, "RECORDS", kRecordsIn);
    // Bound to a bool, so the callback needs no count. "--all=false" is refused, as for
    // --no-history.
    show->add_flag("--all", options.all, "Print every column, the hidden ones too. Default: the five shown.")
        ->option_text("--all")
        ->disable_flag_override();
    // This command declares no separator option, so checkParsed gets the command alone.
    show->callback([&commands, &options, show] {
        commands.checkParsed(show);
        options.records = commands.operand();
        runShow(options);
    });
}

void addExportCommand(CommandSet &commands, ExportOptions &options)
{
    // The variable is not named after its command as the others are, because export is a C++
    // keyword.
    CLI::App *exporting = commands.add("export", "Writes the records as CSV or JSON for other programs.",
                                       "Writes the records for other programs, UTF-8: the number, wavelength, "
                                       "power, deviation and verdict of every row that has any, numbers with '.' "
                                       "as the decimal separator.");
    commands.addOperand(exporting, "RECORDS", kRecordsIn);
    // No default is passed here, so the "Default: csv" of the help has to agree with the value
    // options.format starts with.
    addFormat(exporting, options.format, {{"csv", ExportFormat::Csv}, {"json", ExportFormat::Json}}, "csv|json",
              "is neither csv nor json",
              "csv: a header line number,wavelength_nm,power_dbm,deviation_db,verdict, then one line a record "
              "(RFC 4180). json: an array of objects with those keys, numbers as numbers, empty cells as null. "
              "Default: csv.");
    commands.addPath(exporting, "-o", options.output, "OUT", "The file to write (- is standard output). Required.")
        ->required();
    commands.addSeparator(exporting, options.decimalSeparator);
    exporting->callback([&commands, &options, exporting] {
        commands.checkParsed(exporting, &options.decimalSeparator);
        options.records = commands.operand();
        runExport(options);
    });
}

void addSummaryCommand(CommandSet &commands, SummaryOptions &options)
{
    CLI::App *summary = commands.add("summary", "Counts and power figures per wavelength and in total.",
                                     "Prints per wavelength (ascending) and in total: records (rows with a power), "
                                     "over_range (\">5\"), graded (rows with a deviation), pass (deviation >= 0), "
                                     "fail (deviation < 0) and the lowest, mean and highest power in dBm.");
    commands.addOperand(summary, "RECORDS", kRecordsIn);
    commands.addThresholds(summary, options.thresholdTexts,
                           "Grade the records first, in memory, " + kGradeFirst +
                               " Default: the deviations the file holds.");
    // The choice fills a bool instead of an enum, with text as false and json as true, so a third
    // format would need another type in SummaryOptions.
    addFormat(summary, options.json, {{"text", false}, {"json", true}}, "text|json", "is neither text nor json",
              "text: an aligned table. json: {\"wavelengths\": [...], \"total\": {...}}, numbers as numbers, null "
              "where there is no value. Default: text.");
    // Not required, unlike the -o of the other commands; the default the help names is not set in
    // this call and must match what options.output starts with.
    commands.addPath(summary, "-o", options.output, "OUT", "The file to write (- is standard output). Default: -.");
    addRunOptions(commands, summary, options.kept);
    commands.addSeparator(summary, options.decimalSeparator);
    // Keeps the order of report's callback: thresholds and run choice are read before records is
    // set, since a named run leaves it empty, and runSummary comes last.
    summary->callback([&commands, &options, summary] {
        commands.checkParsed(summary, &options.decimalSeparator);
        readThresholds(options.thresholdTexts, options.thresholds);
        readRunChoice(summary, options.kept, options.decimalSeparator);
        options.records = options.kept.run.empty() ? commands.operand() : std::string();
        runSummary(options);
    });
}

} // namespace druvin::cli
