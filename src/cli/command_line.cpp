/*
 * Takes the words after the program name, declares the command they name and lets CLI11 parse
 * them, which also runs that command through its callback. The constructor stores one closure per
 * command or group instead of declaring them; run and helpText call the one they need, while usage
 * calls the whole list. Before the parse, run cuts the words at "--" and checks the "--name=value"
 * forms itself; afterwards it turns CLI11's parse errors into UsageError. The closures bind option
 * structs held as members, so this object has to outlive the parse.
 */
#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstddef>
#include <utility>

#include "cli/command_declarations.h"
#include "cli/command_set.h"
#include "cli/fleet_declarations.h"
#include "cli/help_text.h"
#include "cli/option_checks.h"

namespace druvin::cli {

CommandLine::CommandLine()
    : app_(std::make_unique<CLI::App>("", "druvin-cli")), commands_(std::make_unique<CommandSet>(*app_))
{
    // Called without a name, this removes the help flag CLI11 gives an app; asksForHelp looks for
    // the request in the words themselves instead.
    app_->set_help_flag();
    app_->require_subcommand(1);
    // usage_ is still empty at this point, so helpText fills it through usage() before it asks for
    // the program's help.
    app_->formatter(programFormatter(usage_));
    // In the order the usage and the help list them.
    declarations_ = {
        {"list", [this] { addListCommand(*commands_); }},
        {"download", [this] { addDownloadCommand(*commands_, download_); }},
        {"decode", [this] { addDecodeCommand(*commands_, decode_); }},
        {"grade", [this] { addGradeCommand(*commands_, grade_); }},
        {"report", [this] { addReportCommand(*commands_, report_); }},
        {"show", [this] { addShowCommand(*commands_, show_); }},
        {"export", [this] { addExportCommand(*commands_, export_); }},
        {"summary", [this] { addSummaryCommand(*commands_, summary_); }},
        {"history",
         [this] {
             CLI::App *history = addHistoryCommands(*commands_, historyList_, historyShow_, historyExport_);
             addHistoryPushCommand(*commands_, history, historyPush_);
         }},
        {"fleet", [this] { addFleetCommands(*commands_, fleetInit_, fleetSummary_); }},
    };
}

void CommandLine::declare(const std::string &name)
{
    // A repeated or unknown name does nothing. That lets run, helpText and usage call this in any
    // order, where adding the same subcommand twice would make CLI11 throw.
    for (auto &[command, declaration] : declarations_) {
        if (command == name && declaration) {
            // Once: a declared command is left with none.
            std::exchange(declaration, nullptr)();
            return;
        }
    }
}

const std::string &CommandLine::usage()
{
    if (!usage_.empty())
        return usage_;
    std::string names;
    std::vector<std::string> withSeparator;
    const auto every = [](const CLI::App *) { return true; };
    for (const auto &declaration : declarations_) {
        const std::string &name = declaration.first;
        declare(name);
        const CLI::App *c = commands_->find(name);
        std::vector<const CLI::App *> named = c->get_subcommands(every);
        // A plain command has no subcommands and stands for itself; a group gives one synopsis
        // line for each of its commands.
        if (named.empty())
            named.push_back(c);
        for (const CLI::App *n : named) {
            usage_ += synopsis(n) + "\n";
            if (n->get_option_no_throw(SeparatorOption))
                withSeparator.push_back(n == c ? c->get_name() : c->get_name() + " " + n->get_name());
        }
    }
    // Three names come out as "a, b and c": i = 1 takes ", " because 2 is not 3, and i = 2 takes "
    // and ".
    for (std::size_t i = 0; i < withSeparator.size(); ++i)
        names += (i == 0 ? "" : i + 1 == withSeparator.size() ? " and " : ", ") + withSeparator[i];
    usage_ += "druvin-cli --version\n"
              "\n"
              "RECORDS given as - is standard input, -o - is standard output as it stands\n"
              "(appended to, never replaced). An output is never a file the command reads\n"
              "(refused, exit 2); grade alone writes over its input. An option's value may\n"
              "not be empty, but "
              "--pass= and --fail= give an empty verdict.\n" +
              wrapped(names + " also take " + SeparatorOption + " C (default: the separator of the user's locale).",
                      HelpLineWidth) +
              "\n";
    return usage_;
}

// Defaulted here rather than in the header, where CLI::App and CommandSet are incomplete types
// that unique_ptr could not delete.
CommandLine::~CommandLine() = default;

namespace {

// "list, show or export": the commands of a group.
std::string commandNames(const CLI::App *group)
{
    const auto commands = group->get_subcommands([](const CLI::App *) { return true; });
    std::string names;
    for (std::size_t i = 0; i < commands.size(); ++i)
        names += (i == 0 ? "" : i + 1 == commands.size() ? " or " : ", ") + commands[i]->get_name();
    return names;
}

} // namespace

bool CommandLine::asksForHelp(const std::vector<std::string> &words)
{
    // Each word is judged alone, so -h counts even where it stands as the value of another option.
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
    if (!words.empty())
        declare(words[0]);
    CLI::App *c = words.empty() ? nullptr : commands_->find(words[0]);
    // "history list" narrows the help to list; when the second word names no command of the first,
    // the first one's help stays.
    if (CLI::App *inGroup = c && words.size() > 1 ? commands_->find(words[1], c) : nullptr)
        c = inGroup;
    if (c)
        return c->help();
    // The program's help lists every command, in their order: none is
    // declared yet.
    usage();
    return app_->help();
}

void CommandLine::run(const std::vector<std::string> &words)
{
    if (words.empty())
        throw UsageError{"no command given"};
    declare(words[0]);
    CLI::App *c = commands_->find(words[0]);
    if (!c)
        throw UsageError{"unknown command '" + words[0] + "'"};
    // A group's command follows the group's name at once.
    std::size_t first = 1;
    if (!c->get_subcommands([](const CLI::App *) { return true; }).empty()) {
        if (words.size() < 2)
            throw UsageError{words[0] + " needs a command: " + commandNames(c)};
        CLI::App *inGroup = commands_->find(words[1], c);
        if (!inGroup)
            throw UsageError{"unknown " + words[0] + " command '" + words[1] + "': give " + commandNames(c)};
        c = inGroup;
        first = 2;
    }

    // Words after "--" are operands, whatever they look like. A CLI11
    // subcommand hands them back to the program's level, which takes
    // options again: they are kept out of its sight.
    const auto mark = std::find(words.begin() + 1, words.end(), "--");
    std::vector<std::string> given(words.begin(), mark);
    // Without a mark the range is empty; mark + 1 would then step past the end.
    commands_->setAfterMark(std::vector<std::string>(mark == words.end() ? mark : mark + 1, words.end()));

    // What "--name=value" may not carry, which CLI11 would accept; and
    // "--name=", for which it would take the next word as the value.
    for (std::size_t i = first; i < given.size(); ++i) {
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
        // For "--pass=" eq is 6 and the size 7, so the value is empty; for "--pass=x" the size is
        // 8 and the word is left to CLI11.
        if (eq + 1 != given[i].size())
            continue;
        if (flag || !commands_->mayBeEmpty(option))
            throw UsageError{"option " + name + "= needs a value after '='"};
        // "--pass=" becomes the two words "--pass" and "", which CLI11 reads as an option and its
        // empty value. The extra ++i steps over the inserted word.
        given[i] = name;
        given.insert(given.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::string());
        ++i;
    }

    std::vector<std::string> args(given.rbegin(), given.rend()); // CLI11 reads them from the back
    try {
        // The command's callback runs inside this call. A UsageError or Failure it throws is no
        // CLI11 type and passes these handlers untouched. The ParseError handler stands last
        // because the three types above it derive from ParseError.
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
        // A refused empty value is recognised by this ending of the message, which is cut off so
        // that the option's name before it can open the sentence.
        const std::string empty = std::string(": ") + EmptyRefused;
        if (what.size() > empty.size() && what.compare(what.size() - empty.size(), empty.size(), empty) == 0)
            throw UsageError{"option " + what.substr(0, what.size() - empty.size()) + " " + EmptyRefused};
        throw UsageError{what};
    } catch (const CLI::ParseError &e) {
        throw UsageError{e.what()};
    }
}

} // namespace druvin::cli
