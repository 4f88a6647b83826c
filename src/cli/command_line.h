#pragma once
// The command line of druvin-cli: one CLI11 subcommand per command, its
// options typed and checked there, its callback running the command.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/history_commands.h"
#include "cli/fleet_commands.h"

namespace CLI {
class App;
} // namespace CLI

namespace druvin::cli {

// CLI11 stays out of this header, so its code is built only in the files
// where the sanitizer's vptr check is off (see CMakeLists.txt).

class CommandSet;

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
    const std::string &usage();

private:
    // Declares the command or group `name` (nothing for another word): a
    // command line needs only its own command, and declaring every command
    // took about 1 ms of each start.
    void declare(const std::string &name);

    std::unique_ptr<CLI::App> app_;
    std::unique_ptr<CommandSet> commands_;
    // Each command's or group's name and how it is declared; emptied once done.
    std::vector<std::pair<std::string, std::function<void()>>> declarations_;
    std::string usage_;

    DownloadOptions download_;
    DecodeOptions decode_;
    GradeOptions grade_;
    ReportOptions report_;
    SummaryOptions summary_;
    ShowOptions show_;
    ExportOptions export_;
    HistoryListOptions historyList_;
    HistoryRunOptions historyShow_, historyExport_;
    HistoryPushOptions historyPush_;
    FleetInitOptions fleetInit_;
    FleetSummaryOptions fleetSummary_;
};

} // namespace druvin::cli
