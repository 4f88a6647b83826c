// druvin-cli: every capability of the window, for scripted bench stations.
#include <clocale>
#include <csignal>
#include <cstdio>
#include <exception>
#include <malloc.h>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/standard_streams.h"
#include "core/messages.h"

namespace {

using namespace druvin::cli;

const OptionSpec kSeparator{"--decimal-separator",
                            OptionKind::Value,
                            "C",
                            "The decimal separator of the numbers in the record files, one character. "
                            "Default: the separator of the user's locale.",
                            false,
                            false};

const std::string kPassHelp =
    std::string("The verdict of a record that passes. Default: \"") + druvin::DefaultPassText + "\".";
const std::string kFailHelp =
    std::string("The verdict of a record that fails. Default: \"") + druvin::DefaultFailText + "\".";

const char *const kRecordsIn = "The record file to read (- is standard input).";

OptionSpec output(const char *valueName, const char *help)
{
    return {"-o", OptionKind::Value, valueName, help, true};
}

const std::vector<CommandSpec> &commands()
{
    static const std::vector<CommandSpec> specs = {
        {"list",
         nullptr,
         nullptr,
         "Lists the FTDI serial devices, one a line, the columns separated by tabs: index, description, "
         "USB serial number, device file, its /dev/serial/by-id link, and whether the description is one "
         "of the accepted testers (accepted or not accepted). A missing serial number or link shows as -. "
         "Backslashes, tabs, line breaks, other control characters and bytes that are not UTF-8 show "
         "escaped (\\\\, \\t, \\n, \\xNN), so a device is always one line. "
         "With no FTDI device attached, says so on standard error.",
         {}},
        {"download",
         nullptr,
         nullptr,
         "Downloads the memory of the attached tester and writes its records. Both outputs are checked "
         "before the tester is asked; the block file is written first, and stays, complete, if the record "
         "file then cannot be written.",
         {{"--simulate", OptionKind::OptionalValue, "BLOCK",
           "Use the built-in simulated tester, its memory read from the 3006-byte file BLOCK if given "
           "(- is standard input). Default: the attached tester."},
          {"--port", OptionKind::Value, "PATH",
           "Use only the FTDI bridge with this device file: /dev/ttyUSB0, or better its stable "
           "/dev/serial/by-id/... link (see list). Default: the last FTDI device listed, which must be a "
           "tester; with several testers attached, download refuses and names them."},
          {"--serial", OptionKind::Value, "SERIAL",
           "Use only the FTDI bridge with this USB serial number (see list). Default: as for --port."},
          {"--timeout", OptionKind::Value, "SECONDS",
           "How long to wait for the memory block, in seconds. Default: 10."},
          {"--block-out", OptionKind::Value, "FILE",
           "Also keep the raw 3006-byte memory block in FILE (- is standard output). Default: not kept."},
          output("RECORDS", "The record file to write (- is standard output). Required."),
          kSeparator}},
        {"decode",
         "BLOCK",
         "The 3006-byte memory block file to read (- is standard input).",
         "Decodes a memory block file, as download --block-out writes it, into a record file.",
         {output("RECORDS", "The record file to write (- is standard output). Required."), kSeparator}},
        {"grade",
         "RECORDS",
         kRecordsIn,
         "Grades every record against the threshold: the deviation of its power from the threshold, "
         "in dB, and the verdict.",
         {{"--threshold", OptionKind::Value, "N", "The threshold in dBm, a whole number from -60 to 5. Required.",
           true},
          {"--pass", OptionKind::Value, "TEXT", kPassHelp.c_str(), false, true, true},
          {"--fail", OptionKind::Value, "TEXT", kFailHelp.c_str(), false, true, true},
          output("RECORDS", "The record file to write; it may be the one read (- is standard output, "
                            "written only once every record is graded). Required."),
          kSeparator}},
        {"report",
         "RECORDS",
         kRecordsIn,
         "Builds the formatted spreadsheet report of a record file.",
         {output("REPORT.xlsx", "The report to write (- is standard output, a copy of the report "
                                "once built in a temporary file). Required."),
          kSeparator}},
        {"show",
         "RECORDS",
         kRecordsIn,
         "Prints the records as the window's table shows them, one record a line, the columns "
         "separated by tabs.",
         {{"--all", OptionKind::Flag, "", "Print every column, the hidden ones too. Default: the five shown."}}},
        {"export",
         "RECORDS",
         kRecordsIn,
         "Writes the records for other programs, UTF-8: the number, wavelength, power, deviation and "
         "verdict of every row that has any, numbers with '.' as the decimal separator.",
         {{"--format", OptionKind::Value, "csv|json",
           "csv: a header line number,wavelength_nm,power_dbm,deviation_db,verdict, then one line a "
           "record (RFC 4180). json: an array of objects with those keys, numbers as numbers, empty "
           "cells as null. Default: csv."},
          output("OUT", "The file to write (- is standard output). Required."),
          kSeparator}},
    };
    return specs;
}

const char *const kExitCodes = "Exit status:\n"
                               "  0  done\n"
                               "  1  the command failed; standard error says what failed and why\n"
                               "  2  the command line is wrong; standard error says what, then the usage\n";

// The usage printed after a wrong command line, and at the head of --help.
const std::string &usage()
{
    static const std::string text = [] {
        std::string out;
        std::vector<std::string> withSeparator;
        for (const CommandSpec &c : commands()) {
            out += synopsis(c) + "\n";
            for (const OptionSpec &o : c.options)
                if (std::string(o.name) == kSeparator.name)
                    withSeparator.push_back(c.name);
        }
        std::string names;
        for (std::size_t i = 0; i < withSeparator.size(); ++i)
            names += (i == 0 ? "" : i + 1 == withSeparator.size() ? " and " : ", ") + withSeparator[i];
        return out +
               "druvin-cli --version\n"
               "\n"
               "RECORDS given as - is standard input, -o - is standard output as it stands\n"
               "(appended to, never replaced). An option's value may not be empty, but\n"
               "--pass= and --fail= give an empty verdict.\n" +
               names + " also take " + kSeparator.name + " " + kSeparator.valueName +
               "\n(default: the separator of the user's locale).\n";
    }();
    return text;
}

std::string help(const std::vector<std::string> &words)
{
    for (const CommandSpec &c : commands())
        if (words[0] == c.name)
            return commandHelp(c, kExitCodes);
    std::string out = usage() + "Run druvin-cli COMMAND --help for one command.\n";
    for (const CommandSpec &c : commands())
        out += "\n" + commandHelp(c, "");
    return out + "\n" + kExitCodes;
}

void run(const Invocation &inv)
{
    if (inv.command == "list")
        runList(inv);
    else if (inv.command == "download")
        runDownload(inv);
    else if (inv.command == "decode")
        runDecode(inv);
    else if (inv.command == "grade")
        runGrade(inv);
    else if (inv.command == "report")
        runReport(inv);
    else if (inv.command == "show")
        runShow(inv);
    else if (inv.command == "export")
        runExport(inv);
}

// A message may quote a huge cell: its middle goes, the start and the reason
// at its end stay (as in the window's boxes). Cuts fall between characters.
std::string shortened(const std::string &utf8)
{
    constexpr std::size_t head = druvin::MessageHead;
    constexpr std::size_t tail = druvin::MessageTail;
    if (utf8.size() <= head + tail + 3)
        return utf8;
    const auto continuation = [&](std::size_t at) { return (static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80; };
    std::size_t cut = head;
    while (cut > 0 && continuation(cut))
        --cut;
    std::size_t resume = utf8.size() - tail;
    while (resume < utf8.size() && continuation(resume))
        ++resume;
    return utf8.substr(0, cut) + "\u2026" + utf8.substr(resume);
}

} // namespace

int main(int argc, char **argv)
{
    // The report's zip step takes and frees some 300 KB of compression state
    // for each part of the workbook. Kept rather than handed back, the memory
    // is reused instead of faulted in afresh each time; only speed depends on
    // this, so a refusal is of no concern.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    // The system's own messages (strerror) in the user's language and
    // character set; numbers stay C-formatted for the core. The other
    // categories are never consulted, and loading them all would take
    // longer than a short command's work.
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
    // A write beyond the file size limit then fails with EFBIG and is
    // reported like any other failed write, instead of killing the program.
    std::signal(SIGXFSZ, SIG_IGN);

    // Before any file is opened, so that none takes the number of a closed one.
    if (!guardStandardStreams()) {
        std::fputs("druvin-cli: Cannot open /dev/null for a closed standard stream\n", stderr);
        return 1;
    }

    const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    try {
        if (words.size() == 1 && words[0] == "--version")
            writeStandardOutput(std::string("druvin-cli ") + DRUVIN_VERSION + "\n");
        else if (wantsHelp(words))
            writeStandardOutput(help(words));
        else
            run(parseCommandLine(words, commands()));
        return 0;
    } catch (const UsageError &e) {
        std::fprintf(stderr, "druvin-cli: %s\n\n%s", shortened(e.text).c_str(), usage().c_str());
        return 2;
    } catch (const Failure &e) {
        std::fprintf(stderr, "druvin-cli: %s\n", shortened(e.text).c_str());
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "druvin-cli: %s\n", e.what());
        return 1;
    }
}
