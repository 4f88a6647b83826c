/*
 * Replaces CLI11's help layout with the program's own. A command's help is put together by CLI11
 * from the pieces CommandFormatter overrides, while ProgramFormatter writes the program's help in
 * one go. Both lean on CLI11's format_help for the two columns; wrapped breaks the long texts and
 * synopsis builds the usage line from the declared options.
 */
#include "cli/help_text.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <sstream>
#include <utility>

#include "cli/option_checks.h"

namespace druvin::cli {

const char *const ExitCodesHelp = "Exit status:\n"
                                  "  0  done\n"
                                  "  1  the command failed; standard error says what failed and why\n"
                                  "  2  the command line is wrong; standard error says what, then the usage\n";

// Printed straight after ExitCodesHelp, so it keeps the same indent to continue that list.
const char *const DownloadExitHelp =
    "  3  download complete, history not kept; standard error names the file and why\n";

namespace {

constexpr std::size_t kNameWidth = 26;
constexpr std::size_t kCommandWidth = 12;

class CommandFormatter : public CLI::Formatter {
public:
    explicit CommandFormatter(std::string help) : help_(std::move(help)) { column_width(kNameWidth); }

    // Prints the long text; the app's own description is the short one that ProgramFormatter
    // lists.
    std::string make_description(const CLI::App *) const override { return wrapped(help_, HelpLineWidth) + "\n"; }
    std::string make_usage(const CLI::App *app, std::string) const override { return "Usage: " + synopsis(app) + "\n"; }
    std::string make_footer(const CLI::App *app) const override { return app->get_footer(); }
    std::string make_option(const CLI::Option *opt, bool) const override
    {
        std::stringstream out;
        // Texts get 79 - 26 = 53 characters a line, and format_help indents after each newline. A
        // name that fills the column, such as --format records|block|csv|json (33 with its
        // indent), stands on a line of its own.
        CLI::detail::format_help(out, opt->get_option_text(),
                                 wrapped(opt->get_description(), HelpLineWidth - kNameWidth), kNameWidth);
        return out.str();
    }

private:
    std::string help_;
};

class ProgramFormatter : public CLI::Formatter {
public:
    explicit ProgramFormatter(const std::string &usage) : usage_(usage) {}

    std::string make_help(const CLI::App *app, std::string, CLI::AppFormatMode) const override
    {
        std::stringstream out;
        out << usage_ << "\nCommands:\n";
        // With a filter, get_subcommands walks the declared commands; without one it gives only
        // those parsed.
        for (const CLI::App *command : app->get_subcommands([](const CLI::App *) { return true; }))
            CLI::detail::format_help(out, command->get_name(), command->get_description(), kCommandWidth);
        out << "\nRun druvin-cli COMMAND --help for one command.\n\n" << ExitCodesHelp << DownloadExitHelp;
        return out.str();
    }

private:
    // A reference, so never build the formatter from a temporary string.
    const std::string &usage_;
};

} // namespace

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
        // Skips UTF-8 continuation bytes (10xxxxxx), so a two-byte letter counts as one.
        const std::size_t length = static_cast<std::size_t>(std::count_if(
            word.begin(), word.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
        // At width 10, "alpha beta" fits exactly (5 + 1 + 4) and "gamma" starts a new line. A word
        // wider than the line is left whole.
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

std::string synopsis(const CLI::App *command)
{
    // For fleet init the loop puts "fleet" before "init" and stops at the program, which has no
    // parent.
    std::string name = command->get_name();
    // A group's command is named after its group.
    for (const CLI::App *group = command->get_parent(); group && group->get_parent(); group = group->get_parent())
        name = group->get_name() + " " + name;
    std::string out = "druvin-cli " + name;
    // Follows the order of declaration, so a command declares its operand first. The help option
    // and the decimal separator are left out.
    for (const CLI::Option *o : command->get_options()) {
        if (!o->nonpositional())
            out += " " + o->get_option_text();
        else if (o != command->get_help_ptr() && o->get_name() != SeparatorOption)
            out += o->get_required() ? " " + o->get_option_text() : " [" + o->get_option_text() + "]";
    }
    return out;
}

std::shared_ptr<CLI::FormatterBase> commandFormatter(std::string help)
{
    return std::make_shared<CommandFormatter>(std::move(help));
}

std::shared_ptr<CLI::FormatterBase> programFormatter(const std::string &usage)
{
    return std::make_shared<ProgramFormatter>(usage);
}

} // namespace druvin::cli
