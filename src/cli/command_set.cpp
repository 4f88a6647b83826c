/*
 * Declares commands and their shared options on CLI11 and, once a command is parsed, applies the
 * checks CLI11 was set to skip. Unknown words, repeated options and any number of operands get
 * through the parse, so that checkParsed can refuse them in the program's own words. checkParsed
 * has to run after setAfterMark and the parse, and before operand() is read, because it completes
 * operands_. The commands share that one list, which works because a run parses a single command.
 */
#include "cli/command_set.h"

#include <CLI/CLI.hpp>
#include <algorithm>

#include "cli/commands.h"
#include "cli/help_text.h"
#include "cli/option_checks.h"
#include "cli/output_file.h"
#include "history/location.h"
#include "system/system_locale.h"

namespace druvin::cli {

CLI::App *CommandSet::add(const char *name, const char *summary, const std::string &help, CLI::App *group)
{
    CLI::App *c = (group ? *group : program_).add_subcommand(name, summary);
    c->formatter(commandFormatter(help));
    c->set_help_flag("-h,--help", "Print this help and exit.")->option_text("-h, --help");
    c->footer(ExitCodesHelp);
    // Left for checkParsed, to be told in the program's own words.
    c->allow_extras();
    return c;
}

CLI::App *CommandSet::addGroup(const char *name, const char *summary, const std::string &help)
{
    CLI::App *group = add(name, summary, help);
    group->require_subcommand(1);
    return group;
}

CLI::App *CommandSet::find(const std::string &name, CLI::App *group) const
{
    CLI::App &in = group ? *group : program_;
    // With a filter, get_subcommands searches the declared commands; without one it would return
    // those already parsed.
    for (CLI::App *c : in.get_subcommands([&](const CLI::App *a) { return a->get_name() == name; }))
        return c;
    return nullptr;
}

void CommandSet::addOperand(CLI::App *c, const char *name, const char *help)
{
    // Zero to any number of words is accepted here, and checkParsed then does the counting.
    c->add_option(name, operands_, help)->option_text(name)->expected(0, -1);
}

void CommandSet::addSeparator(CLI::App *c, char &separator)
{
    // CLI11 puts a transform ahead of those already there, so nonEmpty, added last, sees the text
    // before separatorByte. TakeLast lets a repeated option through the parse; its count is still
    // 2, and checkParsed refuses it.
    c->add_option(SeparatorOption, separator,
                  "The decimal separator of the numbers in the record files, one character. "
                  "Default: the separator of the user's locale.")
        ->option_text(std::string(SeparatorOption) + " C")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->transform(separatorByte())
        ->transform(nonEmpty());
}

CLI::Option *CommandSet::addPath(CLI::App *c, const char *name, std::string &path, const char *valueName,
                                 const char *help)
{
    return c->add_option(name, path, help)
        ->option_text(std::string(name) + " " + valueName)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->check(nonEmpty());
}

CLI::Option *CommandSet::addThresholds(CLI::App *c, std::vector<std::string> &texts, const std::string &help)
{
    CLI::Option *option = c->add_option("--threshold", texts, help)
                              ->option_text("--threshold N")
                              ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
                              ->check(nonEmpty());
    // Without this entry checkParsed would refuse a second --threshold as given twice.
    repeatable_.push_back(option);
    return option;
}

bool CommandSet::mayBeEmpty(const CLI::Option *option) const
{
    return std::find(mayBeEmpty_.begin(), mayBeEmpty_.end(), option) != mayBeEmpty_.end();
}

// A separator pointer may be passed only for a command that declared the option through
// addSeparator: CLI11's count throws for a name the command does not have.
void CommandSet::checkParsed(CLI::App *c, char *separator)
{
    const std::string name = c->get_name();
    std::vector<std::string> &operands = operands_;
    for (const std::string &word : c->remaining()) {
        // "-" alone has size 1 and counts as an operand, the sign for standard input.
        if (word.size() < 2 || word[0] != '-') {
            operands.push_back(word);
        } else {
            // "--foo=3" is reported as "--foo" and "-xyz" as "-x".
            const std::string option = word.rfind("--", 0) == 0 ? word.substr(0, word.find('=')) : word.substr(0, 2);
            throw UsageError{"unknown option '" + option + "' for " + name};
        }
    }
    // These words skip the dash test above, so "-- -x" gives an operand called -x.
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
    bool replaced = false;
    // The list can hold options of several commands, hence the search among this command's own.
    // When one was given, operands_ is empty and operand() would throw std::out_of_range.
    for (const CLI::Option *o : replacesOperand_)
        if (o->count() > 0 && std::find(options.begin(), options.end(), o) != options.end()) {
            if (!operands.empty())
                throw UsageError{o->get_name() + " reads in place of a file: give one or the other, not both"};
            replaced = true;
        }
    if (takesOperand && !replaced && operands.size() != 1)
        throw UsageError{name + " takes 1 file operand, got " + std::to_string(operands.size())};
    // No output of any command replaces the history in force, nor its log:
    // the runs kept there would be lost.
    const CLI::Option *named = c->get_option_no_throw("--history");
    // A command without --history, or one not given it, is checked against the place the
    // environment yields.
    const std::string history = named && named->count() > 0 ? named->as<std::string>()
                                                            : history::locate(history::processEnvironment()).path;
    for (const CLI::Option *o : options)
        for (const char *output : {"-o", "--block-out"})
            if (o->check_name(output) && o->count() > 0)
                requireNotHistory(output, o->as<std::string>(), history);
    // Asked of the locale only when not given.
    if (separator && c->count(SeparatorOption) == 0)
        *separator = system::decimalSeparator();
}

} // namespace druvin::cli
