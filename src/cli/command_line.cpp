#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <sstream>
#include <tuple>

#include "cli/escaped.h"
#include "core/cp1251.h"
#include "core/messages.h"
#include "core/numtext.h"
#include "core/settings.h"
#include "system/system_locale.h"

namespace druvin::cli {

namespace {

const char *const kSeparator = "--decimal-separator";
const char *const kEmptyRefused = "needs a value, not an empty one";

const char *const kExitCodes = "Exit status:\n"
                               "  0  done\n"
                               "  1  the command failed; standard error says what failed and why\n"
                               "  2  the command line is wrong; standard error says what, then the usage\n";

// Longer waits are surely a mistake; the limit keeps the deadline's
// arithmetic far from overflow.
constexpr double kMaxTimeout = 1e6;

// The format a report's name asks for, when --format does not say.
ReportFormat formatOfName(const std::string &path)
{
    const std::size_t dot = path.rfind('.');
    std::string extension = dot == std::string::npos || path.find('/', dot) != std::string::npos ? "" : path.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return extension == ".pdf" ? ReportFormat::Pdf : ReportFormat::Xlsx;
}

const char *const kRecordsIn = "The record file to read (- is standard input).";

// Breaks the text into lines of at most `width` characters at blanks
// (counting UTF-8 characters, not bytes).
std::string wrapped(const std::string &text, std::size_t width)
{
    std::string out;
    std::size_t lineLength = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string word = text.substr(start, end - start);
        const std::size_t length = static_cast<std::size_t>(std::count_if(
            word.begin(), word.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
        if (lineLength > 0 && lineLength + 1 + length > width) {
            out += '\n';
            lineLength = 0;
        } else if (lineLength > 0) {
            out += ' ';
            ++lineLength;
        }
        out += word;
        lineLength += length;
        start = end + 1;
    }
    return out;
}

constexpr std::size_t kLineWidth = 79;
constexpr std::size_t kNameWidth = 26;
constexpr std::size_t kCommandWidth = 12;

// "druvin-cli grade RECORDS --threshold N ...": the operand, then each option
// as its help writes it, optional ones in brackets. The separator is told
// once for all commands, below the usage lines.
std::string synopsis(const CLI::App *command)
{
    std::string out = "druvin-cli " + command->get_name();
    for (const CLI::Option *o : command->get_options()) {
        if (!o->nonpositional())
            out += " " + o->get_option_text();
        else if (o != command->get_help_ptr() && o->get_name() != kSeparator)
            out += o->get_required() ? " " + o->get_option_text() : " [" + o->get_option_text() + "]";
    }
    return out;
}

// A command's help: what it does, its usage, each option with its text
// wrapped to the terminal.
class CommandFormatter : public CLI::Formatter {
public:
    explicit CommandFormatter(std::string help) : help_(std::move(help)) { column_width(kNameWidth); }

    std::string make_description(const CLI::App *) const override { return wrapped(help_, kLineWidth) + "\n"; }
    std::string make_usage(const CLI::App *app, std::string) const override { return "Usage: " + synopsis(app) + "\n"; }
    std::string make_footer(const CLI::App *app) const override { return app->get_footer(); }
    std::string make_option(const CLI::Option *opt, bool) const override
    {
        std::stringstream out;
        CLI::detail::format_help(out, opt->get_option_text(), wrapped(opt->get_description(), kLineWidth - kNameWidth),
                                 kNameWidth);
        return out.str();
    }

private:
    std::string help_;
};

// The program's help: the usage, then each command on one line.
class ProgramFormatter : public CLI::Formatter {
public:
    explicit ProgramFormatter(const std::string &usage) : usage_(usage) {}

    std::string make_help(const CLI::App *app, std::string, CLI::AppFormatMode) const override
    {
        std::stringstream out;
        out << usage_ << "\nCommands:\n";
        for (const CLI::App *command : app->get_subcommands([](const CLI::App *) { return true; }))
            CLI::detail::format_help(out, command->get_name(), command->get_description(), kCommandWidth);
        out << "\nRun druvin-cli COMMAND --help for one command.\n\n" << kExitCodes;
        return out.str();
    }

private:
    const std::string &usage_;
};

// A CLI11 validator whose refusal reads as the program's other messages do:
// the value as given, then why.
CLI::Validator refusing(const CLI::Validator &check, const std::string &why)
{
    return CLI::Validator(
        [check, why](std::string &value) {
            const std::string given = value;
            return check(value).empty() ? std::string() : "'" + given + "' " + why;
        },
        "");
}

// A number as the record files write it, with '.', passed on in plain form.
const CLI::Validator kNumber(
    [](std::string &text) {
        std::string plain;
        if (!plainNumberText(text, '.', plain))
            return std::string("not a number");
        text = plain;
        return std::string();
    },
    "");

// A text printed on the certificate: UTF-8, as the PDF holds it.
const CLI::Validator kUtf8Text(
    [](std::string &text) {
        return validUtf8(text) == text ? std::string() : "'" + text + "' is not valid UTF-8";
    },
    "");

const CLI::Validator kNonEmpty([](std::string &text) { return text.empty() ? kEmptyRefused : std::string(); }, "");

// A verdict, as the table holds it: Windows-1251. Line breaks and Ctrl-Z
// would split the cell across lines of the record file.
const CLI::Validator kVerdict(
    [](std::string &text) {
        std::string converted;
        std::string bad;
        if (!cp1251::fromUtf8(text, converted, &bad))
            return bad.empty() ? "'" + text + "' is not valid UTF-8"
                               : "'" + bad + "' cannot be written in Windows-1251";
        if (converted.find_first_of("\r\n\x1A") != std::string::npos)
            return std::string("the text must be a single line");
        text = converted;
        return std::string();
    },
    "");

// The decimal separator as a Windows-1251 byte.
const CLI::Validator kSeparatorByte(
    [](std::string &text) {
        std::string byte;
        if (!cp1251::fromUtf8(text, byte) || byte.size() != 1)
            return "'" + text + "' is not one Windows-1251 character";
        const unsigned char c = static_cast<unsigned char>(byte[0]);
        // These would make a number text ambiguous or could not stand in a
        // line; '>' starts the over-range mark ">5", which would then read as 0.5.
        if (c <= ' ' || c == 0x7F || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == 'e' || c == 'E' || c == '>')
            return "'" + text + "' cannot separate decimals";
        text = byte;
        return std::string();
    },
    "");

std::string windows1251(const char *utf8)
{
    std::string text;
    cp1251::fromUtf8(utf8, text);
    return text;
}

const std::string kPassHelp = std::string("The verdict of a record that passes. Default: \"") + DefaultPassText + "\".";
const std::string kFailHelp = std::string("The verdict of a record that fails. Default: \"") + DefaultFailText + "\".";

} // namespace

CommandLine::CommandLine() : app_(std::make_unique<CLI::App>("", "druvin-cli"))
{
    app_->set_help_flag();
    app_->require_subcommand(1);

    CLI::App *list =
        addCommand("list", "Lists the attached FTDI serial devices.",
                   "Lists the FTDI serial devices, one a line, the columns separated by tabs: index, description, "
                   "USB serial number, device file, its /dev/serial/by-id link, and whether the description is one "
                   "of the accepted testers (accepted or not accepted). A missing serial number or link shows as -. "
                   "Backslashes, tabs, line breaks, other control characters and bytes that are not UTF-8 show "
                   "escaped (\\\\, \\t, \\n, \\xNN), so a device is always one line. "
                   "With no FTDI device attached, says so on standard error.");
    list->callback([this, list] {
        checkParsed(list);
        runList();
    });

    CLI::App *download =
        addCommand("download", "Downloads the tester's memory and writes its records.",
                   "Downloads the memory of the attached tester and writes its records. Both outputs are checked "
                   "before the tester is asked; the block file is written first, and stays, complete, if the record "
                   "file then cannot be written.");
    // A flag that may carry "=BLOCK" and never takes the next word.
    download
        ->add_flag("--simulate{}", download_.simulateBlock,
                   "Use the built-in simulated tester, its memory read from the 3006-byte file BLOCK if given "
                   "(- is standard input). Default: the attached tester.")
        ->option_text("--simulate[=BLOCK]")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    addPath(download, "--port", download_.port, "PATH",
            "Use only the FTDI bridge with this device file: /dev/ttyUSB0, or better its stable "
            "/dev/serial/by-id/... link (see list). Default: the last FTDI device listed, which must be a "
            "tester; with several testers attached, download refuses and names them.");
    addPath(download, "--serial", download_.serial, "SERIAL",
            "Use only the FTDI bridge with this USB serial number (see list). Default: as for --port.");
    download
        ->add_option("--timeout", download_.timeoutSeconds,
                     "How long to wait for the memory block, in seconds. Default: 10.")
        ->option_text("--timeout SECONDS")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->transform(refusing(kNumber & CLI::PositiveNumber & CLI::Range(0.0, kMaxTimeout),
                             "is not a number of seconds above 0 and at most " + formatGeneral(kMaxTimeout, '.')))
        ->transform(kNonEmpty);
    addPath(download, "--block-out", download_.blockOut, "FILE",
            "Also keep the raw 3006-byte memory block in FILE (- is standard output). Default: not kept.");
    addPath(download, "-o", download_.records, "RECORDS", "The record file to write (- is standard output). Required.")
        ->required();
    addSeparator(download, download_.decimalSeparator);
    download->callback([this, download] {
        checkParsed(download, &download_.decimalSeparator);
        download_.simulate = download->count("--simulate") > 0;
        runDownload(download_);
    });

    CLI::App *decode =
        addCommand("decode", "Decodes a memory block file into a record file.",
                   "Decodes a memory block file, as download --block-out writes it, into a record file.");
    addOperand(decode, "BLOCK", "The 3006-byte memory block file to read (- is standard input).");
    addPath(decode, "-o", decode_.records, "RECORDS", "The record file to write (- is standard output). Required.")
        ->required();
    addSeparator(decode, decode_.decimalSeparator);
    decode->callback([this, decode] {
        checkParsed(decode, &decode_.decimalSeparator);
        decode_.block = operands_.at(0);
        runDecode(decode_);
    });

    CLI::App *grade = addCommand("grade", "Grades every record against a threshold.",
                                 "Grades every record against the threshold: the deviation of its power from the "
                                 "threshold, in dB, and the verdict.");
    addOperand(grade, "RECORDS", kRecordsIn);
    const std::string range = std::to_string(ThresholdMin) + " to " + std::to_string(ThresholdMax);
    addThresholds(grade, thresholdTexts_,
                  "The threshold in dBm, a whole number from " + range +
                      ". Required. Given as WL=N (repeatable), it grades the rows whose wavelength is WL at N "
                      "instead; a row with a power whose wavelength has no threshold, when no plain one is "
                      "given, fails the command.")
        ->required();
    grade_.passText = windows1251(DefaultPassText);
    grade_.failText = windows1251(DefaultFailText);
    for (auto verdict : {std::make_pair("--pass", &grade_.passText), std::make_pair("--fail", &grade_.failText)}) {
        mayBeEmpty_.push_back(grade
                                  ->add_option(verdict.first, *verdict.second,
                                               verdict.first == std::string("--pass") ? kPassHelp : kFailHelp)
                                  ->option_text(verdict.first + std::string(" TEXT"))
                                  ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
                                  ->transform(kVerdict));
    }
    addPath(grade, "-o", grade_.output, "RECORDS",
            "The record file to write (- is standard output, written only once every record is graded). "
            "It may be the one read, which is then replaced by its graded copy: the one command that writes "
            "over its input; the others refuse. Required.")
        ->required();
    addSeparator(grade, grade_.decimalSeparator);
    grade->callback([this, grade] {
        checkParsed(grade, &grade_.decimalSeparator);
        readThresholds(thresholdTexts_, grade_.thresholds);
        grade_.records = operands_.at(0);
        runGrade(grade_);
    });

    CLI::App *report =
        addCommand("report", "Builds the spreadsheet report or the PDF certificate of records.",
                   "Builds the formatted spreadsheet report of a record file, or with --format pdf a printable "
                   "A4 certificate: title, date and time, operator, source file, the summary per wavelength, a "
                   "chart of the powers with the thresholds, and every record. When SOURCE_DATE_EPOCH is set, the "
                   "certificate's date and metadata and the workbook's creation date use it, so two certificates "
                   "of one file are byte-identical. The certificate is written by a module looked for only in "
                   DRUVIN_MODULE_FULL_DIR " and beside the program itself.");
    addOperand(report, "RECORDS", kRecordsIn);
    const std::map<std::string, ReportFormat> reportFormats{{"xlsx", ReportFormat::Xlsx}, {"pdf", ReportFormat::Pdf}};
    report
        ->add_option("--format", report_.format,
                     "xlsx: the spreadsheet report. pdf: the certificate. Default: pdf when REPORT ends in .pdf, "
                     "otherwise xlsx (letter case aside).")
        ->option_text("--format xlsx|pdf")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->transform(refusing(CLI::IsMember(reportFormats) & CLI::Transformer(reportFormats), "is neither xlsx nor pdf"))
        ->transform(kNonEmpty);
    addPath(report, "-o", report_.report, "REPORT",
            "The report to write (- is standard output, a copy of the report once built in a temporary file). "
            "Required.")
        ->required();
    addThresholds(report, reportThresholdTexts_,
                  "Grade the records first, as grade does: N for every row, WL=N (repeatable) for the rows of "
                  "wavelength WL. Default: as the file holds them.");
    for (auto text : {std::make_tuple("--operator", &report_.operatorName, "The operator the certificate names."),
                      std::make_tuple("--title", &report_.title,
                                      "The certificate's title. Default: \""
                                      "Протокол измерений оптической мощности\".")}) {
        report->add_option(std::get<0>(text), *std::get<1>(text), std::get<2>(text))
            ->option_text(std::get<0>(text) + std::string(" TEXT"))
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
            ->check(kNonEmpty)
            ->check(kUtf8Text);
    }
    addSeparator(report, report_.decimalSeparator);
    report->callback([this, report] {
        checkParsed(report, &report_.decimalSeparator);
        if (report->count("--format") == 0)
            report_.format = formatOfName(report_.report);
        if (report_.format != ReportFormat::Pdf)
            for (const char *option : {"--operator", "--title"})
                if (report->count(option) > 0)
                    throw UsageError{std::string(option) + " goes with --format pdf"};
        readThresholds(reportThresholdTexts_, report_.thresholds);
        report_.records = operands_.at(0);
        runReport(report_);
    });

    CLI::App *show = addCommand("show", "Prints the records as the window's table shows them.",
                                "Prints the records as the window's table shows them, one record a line, the "
                                "columns separated by tabs.");
    addOperand(show, "RECORDS", kRecordsIn);
    show->add_flag("--all", show_.all, "Print every column, the hidden ones too. Default: the five shown.")
        ->option_text("--all")
        ->disable_flag_override();
    show->callback([this, show] {
        checkParsed(show);
        show_.records = operands_.at(0);
        runShow(show_);
    });

    CLI::App *exporting = addCommand("export", "Writes the records as CSV or JSON for other programs.",
                                     "Writes the records for other programs, UTF-8: the number, wavelength, power, "
                                     "deviation and verdict of every row that has any, numbers with '.' as the "
                                     "decimal separator.");
    addOperand(exporting, "RECORDS", kRecordsIn);
    const std::map<std::string, ExportFormat> formats{{"csv", ExportFormat::Csv}, {"json", ExportFormat::Json}};
    exporting
        ->add_option("--format", export_.format,
                     "csv: a header line number,wavelength_nm,power_dbm,deviation_db,verdict, then one line a "
                     "record (RFC 4180). json: an array of objects with those keys, numbers as numbers, empty "
                     "cells as null. Default: csv.")
        ->option_text("--format csv|json")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->transform(refusing(CLI::IsMember(formats) & CLI::Transformer(formats), "is neither csv nor json"))
        ->transform(kNonEmpty);
    addPath(exporting, "-o", export_.output, "OUT", "The file to write (- is standard output). Required.")->required();
    addSeparator(exporting, export_.decimalSeparator);
    exporting->callback([this, exporting] {
        checkParsed(exporting, &export_.decimalSeparator);
        export_.records = operands_.at(0);
        runExport(export_);
    });

    CLI::App *summary = addCommand("summary", "Counts and power figures per wavelength and in total.",
                                   "Prints per wavelength (ascending) and in total: records (rows with a power), "
                                   "over_range (\">5\"), graded (rows with a deviation), pass (deviation >= 0), "
                                   "fail (deviation < 0) and the lowest, mean and highest power in dBm.");
    addOperand(summary, "RECORDS", kRecordsIn);
    addThresholds(summary, summaryThresholdTexts_,
                  "Grade the records first, in memory, as grade does: N for every row, WL=N (repeatable) for the "
                  "rows of wavelength WL. Default: the deviations the file holds.");
    const std::map<std::string, bool> summaryFormats{{"text", false}, {"json", true}};
    summary
        ->add_option("--format", summary_.json,
                     "text: an aligned table. json: {\"wavelengths\": [...], \"total\": {...}}, numbers as "
                     "numbers, null where there is no value. Default: text.")
        ->option_text("--format text|json")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->transform(
            refusing(CLI::IsMember(summaryFormats) & CLI::Transformer(summaryFormats), "is neither text nor json"))
        ->transform(kNonEmpty);
    addPath(summary, "-o", summary_.output, "OUT", "The file to write (- is standard output). Default: -.");
    addSeparator(summary, summary_.decimalSeparator);
    summary->callback([this, summary] {
        checkParsed(summary, &summary_.decimalSeparator);
        readThresholds(summaryThresholdTexts_, summary_.thresholds);
        summary_.records = operands_.at(0);
        runSummary(summary_);
    });

    std::string names;
    std::vector<std::string> withSeparator;
    for (const CLI::App *c : app_->get_subcommands([](const CLI::App *) { return true; })) {
        usage_ += synopsis(c) + "\n";
        if (c->get_option_no_throw(kSeparator))
            withSeparator.push_back(c->get_name());
    }
    for (std::size_t i = 0; i < withSeparator.size(); ++i)
        names += (i == 0 ? "" : i + 1 == withSeparator.size() ? " and " : ", ") + withSeparator[i];
    usage_ += "druvin-cli --version\n"
              "\n"
              "RECORDS given as - is standard input, -o - is standard output as it stands\n"
              "(appended to, never replaced). An output is never a file the command reads\n"
              "(refused, exit 2); grade alone writes over its input. An option's value may\n"
              "not be empty, but "
              "--pass= and --fail= give an empty verdict.\n" +
              wrapped(names + " also take " + kSeparator + " C (default: the separator of the user's locale).",
                      kLineWidth) +
              "\n";
    app_->formatter(std::make_shared<ProgramFormatter>(usage_));
}

CommandLine::~CommandLine() = default;

CLI::App *CommandLine::command(const std::string &name)
{
    for (CLI::App *c : app_->get_subcommands([&](const CLI::App *a) { return a->get_name() == name; }))
        return c;
    return nullptr;
}

CLI::App *CommandLine::addCommand(const char *name, const char *summary, const char *help)
{
    CLI::App *c = app_->add_subcommand(name, summary);
    c->formatter(std::make_shared<CommandFormatter>(help));
    c->set_help_flag("-h,--help", "Print this help and exit.")->option_text("-h, --help");
    c->footer(kExitCodes);
    // Left for checkParsed, to be told in the program's own words.
    c->allow_extras();
    return c;
}

void CommandLine::addOperand(CLI::App *c, const char *name, const char *help)
{
    c->add_option(name, operands_, help)->option_text(name)->expected(0, -1);
}

void CommandLine::addSeparator(CLI::App *c, char &separator)
{
    c->add_option(kSeparator, separator,
                  "The decimal separator of the numbers in the record files, one character. "
                  "Default: the separator of the user's locale.")
        ->option_text(std::string(kSeparator) + " C")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->transform(kSeparatorByte)
        ->transform(kNonEmpty);
}

CLI::Option *CommandLine::addPath(CLI::App *c, const char *name, std::string &path, const char *valueName,
                                  const char *help)
{
    return c->add_option(name, path, help)
        ->option_text(std::string(name) + " " + valueName)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->check(kNonEmpty);
}

void CommandLine::checkParsed(CLI::App *c, char *separator)
{
    const std::string name = c->get_name();
    std::vector<std::string> &operands = operands_;
    for (const std::string &word : c->remaining()) {
        if (word.size() < 2 || word[0] != '-') {
            operands.push_back(word);
        } else {
            const std::string option = word.rfind("--", 0) == 0 ? word.substr(0, word.find('=')) : word.substr(0, 2);
            throw UsageError{"unknown option '" + option + "' for " + name};
        }
    }
    operands.insert(operands.end(), afterMark_.begin(), afterMark_.end());
    const std::vector<CLI::Option *> options = c->get_options();
    for (const CLI::Option *o : options)
        if (o->nonpositional() && o->count() > 1 &&
            std::find(repeatable_.begin(), repeatable_.end(), o) == repeatable_.end())
            throw UsageError{"option " + o->get_name() + " given twice"};
    const bool takesOperand =
        std::any_of(options.begin(), options.end(), [](const CLI::Option *o) { return !o->nonpositional(); });
    if (!takesOperand && !operands.empty())
        throw UsageError{name + " takes no operand, got '" + operands[0] + "'"};
    if (takesOperand && operands.size() != 1)
        throw UsageError{name + " takes 1 file operand, got " + std::to_string(operands.size())};
    // Asked of the locale only when not given.
    if (separator && c->count(kSeparator) == 0)
        *separator = system::decimalSeparator();
}

CLI::Option *CommandLine::addThresholds(CLI::App *c, std::vector<std::string> &texts, const std::string &help)
{
    CLI::Option *option = c->add_option("--threshold", texts, help)
                              ->option_text("--threshold N")
                              ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
                              ->check(kNonEmpty);
    repeatable_.push_back(option);
    return option;
}

void CommandLine::readThresholds(const std::vector<std::string> &texts, Thresholds &thresholds)
{
    thresholds = Thresholds();
    for (const std::string &text : texts) {
        std::string error;
        if (!thresholds.add(text, error))
            throw UsageError{"--threshold: " + error};
    }
}

bool CommandLine::asksForHelp(const std::vector<std::string> &words)
{
    for (const std::string &w : words) {
        if (w == "--")
            return false;
        if (w == "-h" || w == "--help")
            return true;
    }
    return false;
}

std::string CommandLine::helpText(const std::vector<std::string> &words)
{
    CLI::App *c = words.empty() ? nullptr : command(words[0]);
    return c ? c->help() : app_->help();
}

void CommandLine::run(const std::vector<std::string> &words)
{
    if (words.empty())
        throw UsageError{"no command given"};
    CLI::App *c = command(words[0]);
    if (!c)
        throw UsageError{"unknown command '" + words[0] + "'"};

    // Words after "--" are operands, whatever they look like. A CLI11
    // subcommand hands them back to the program's level, which takes
    // options again: they are kept out of its sight.
    const auto mark = std::find(words.begin() + 1, words.end(), "--");
    std::vector<std::string> given(words.begin(), mark);
    afterMark_.assign(mark == words.end() ? mark : mark + 1, words.end());

    // What "--name=value" may not carry, which CLI11 would accept; and
    // "--name=", for which it would take the next word as the value.
    for (std::size_t i = 1; i < given.size(); ++i) {
        const std::size_t eq = given[i].find('=');
        if (given[i].rfind("--", 0) != 0 || eq == std::string::npos)
            continue;
        const std::string name = given[i].substr(0, eq);
        const CLI::Option *option = c->get_option_no_throw(name);
        if (!option)
            continue;
        if (option->get_disable_flag_override())
            throw UsageError{"option " + name + " takes no value"};
        const bool flag = option->get_expected_max() == 0;
        if (eq + 1 != given[i].size())
            continue;
        if (flag || std::find(mayBeEmpty_.begin(), mayBeEmpty_.end(), option) == mayBeEmpty_.end())
            throw UsageError{"option " + name + "= needs a value after '='"};
        given[i] = name;
        given.insert(given.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::string());
        ++i;
    }

    std::vector<std::string> args(given.rbegin(), given.rend()); // CLI11 reads them from the back
    try {
        app_->parse(args);
    } catch (const CLI::ArgumentMismatch &e) {
        // Only an option given last without its value gets here.
        const std::string what = e.what();
        throw UsageError{"option " + what.substr(0, what.find(':')) + " needs a value"};
    } catch (const CLI::RequiredError &e) {
        const std::string what = e.what();
        throw UsageError{c->get_name() + " needs " + what.substr(0, what.find(' '))};
    } catch (const CLI::ValidationError &e) {
        const std::string what = e.what();
        const std::string empty = std::string(": ") + kEmptyRefused;
        if (what.size() > empty.size() && what.compare(what.size() - empty.size(), empty.size(), empty) == 0)
            throw UsageError{"option " + what.substr(0, what.size() - empty.size()) + " " + kEmptyRefused};
        throw UsageError{what};
    } catch (const CLI::ParseError &e) {
        throw UsageError{e.what()};
    }
}

} // namespace druvin::cli
