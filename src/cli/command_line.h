#pragma once
// The command line of druvin-cli: one CLI11 subcommand per command, its
// options typed and checked there, its callback running the command.
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace druvin::cli {

// CLI11 stays out of this header, so its code is built in command_line.cpp
// alone, where the sanitizer's vptr check is off (see CMakeLists.txt).

class CommandLine {
public:
    CommandLine();
    ~CommandLine();
    CommandLine(const CommandLine &) = delete;
    CommandLine &operator=(const CommandLine &) = delete;

    // True when the words ask for help (-h or --help anywhere before "--").
    static bool asksForHelp(const std::vector<std::string> &words);

    // The command's help when the first word names one; otherwise the usage,
    // a line for each command and the exit codes.
    std::string helpText(const std::vector<std::string> &words);

    // Parses the words after the program name and runs the command they
    // name. Throws UsageError for a wrong command line.
    void run(const std::vector<std::string> &words);

    // The usage printed after a wrong command line, and at the head of --help.
    const std::string &usage() const { return usage_; }

private:
    CLI::App *command(const std::string &name);
    CLI::App *addCommand(const char *name, const char *summary, const char *help);
    void addOperand(CLI::App *command, const char *name, const char *help);
    void addSeparator(CLI::App *command, char &separator);
    CLI::Option *addPath(CLI::App *command, const char *name, std::string &path, const char *valueName,
                         const char *help);
    // Checks what CLI11 leaves to its caller once a command is parsed: unknown
    // options, an option given twice, the number of operands; a separator
    // not given becomes the locale's.
    void checkParsed(CLI::App *command, char *separator = nullptr);
    // --threshold N or WL=N, repeatable, into `thresholds` once parsed.
    CLI::Option *addThresholds(CLI::App *command, std::vector<std::string> &texts, const std::string &help);
    static void readThresholds(const std::vector<std::string> &texts, Thresholds &thresholds);

    std::unique_ptr<CLI::App> app_;
    std::vector<std::string> operands_;
    std::vector<std::string> afterMark_;
    std::vector<const CLI::Option *> mayBeEmpty_;
    std::vector<const CLI::Option *> repeatable_;
    std::vector<std::string> thresholdTexts_;
    std::vector<std::string> reportThresholdTexts_;
    std::vector<std::string> summaryThresholdTexts_;
    std::string usage_;

    DownloadOptions download_;
    DecodeOptions decode_;
    GradeOptions grade_;
    ReportOptions report_;
    SummaryOptions summary_;
    ShowOptions show_;
    ExportOptions export_;
};

} // namespace druvin::cli
