/*
 * Turns the words of a command line into an Invocation, or throws UsageError with one plain
 * message, and builds the usage line and the help text from the same CommandSpec tables. Parser
 * registers a spec's options with CLI11; parseCommandLine and commandHelp each build one of their
 * own, so no state outlives a call. Parsing picks the command, screens the "--name=value" words,
 * lets CLI11 sort the rest, then judges leftovers, repeats, required options and the operand
 * count. Ask wantsHelp first: CLI11 throws on a help flag it parses, and that would come out here
 * as a UsageError.
 */
#include "cli/args.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstddef>
#include <deque>
#include <sstream>

namespace druvin::cli {

namespace {

// Gives "--all", "--simulate[=FILE]" or "-o FILE", for the usage line and the option list alike. A
// Flag returns before valueName is touched, so it may be null there.
std::string optionUsage(const OptionSpec &o)
{
    switch (o.kind) {
    case OptionKind::Flag:
        return o.name;
    case OptionKind::OptionalValue:
        return std::string(o.name) + "[=" + o.valueName + "]";
    case OptionKind::Value:
        break;
    }
    return std::string(o.name) + " " + o.valueName;
}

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
        // Counts the bytes that do not continue a UTF-8 character (10xxxxxx), so "дБ" is 2
        // characters though 4 bytes.
        const std::size_t length = static_cast<std::size_t>(std::count_if(
            word.begin(), word.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
        // The 1 is the blank before the word: at width 10, a line of 6 still takes a word of 3 (6
        // + 1 + 3 = 10) but not one of 4. A word longer than the width is never split and
        // overflows its line.
        if (lineLength > 0 && lineLength + 1 + length > width) {
            out += '\n';
            lineLength = 0;
        } else if (lineLength > 0) {
            out += ' ';
            ++lineLength;
        }
        out += word;
        lineLength += length;
        // Steps over the blank. After the last word, end is the text's size, so start passes it
        // and the loop ends.
        start = end + 1;
    }
    return out;
}

constexpr std::size_t kLineWidth = 79;
constexpr std::size_t kNameWidth = 26;

// Each option as the usage line writes it, its text wrapped to the terminal.
class Formatter : public CLI::Formatter {
public:
    explicit Formatter(std::string usage) : usage_(std::move(usage)) { column_width(kNameWidth); }

    std::string make_description(const CLI::App *app) const override
    {
        return wrapped(app->get_description(), kLineWidth) + "\n";
    }
    std::string make_usage(const CLI::App *, std::string) const override { return "Usage: " + usage_ + "\n"; }
    // The footer is returned unwrapped, so the caller's own line breaks stand.
    std::string make_footer(const CLI::App *app) const override { return app->get_footer(); }
    // The text gets 79 - 26 = 53 characters a line, because format_help indents each of its lines
    // past the name column.
    std::string make_option(const CLI::Option *opt, bool) const override
    {
        std::stringstream out;
        CLI::detail::format_help(out, opt->get_option_text(), wrapped(opt->get_description(), kLineWidth - kNameWidth),
                                 kNameWidth);
        return out.str();
    }

private:
    std::string usage_;
};

// The parser for one command. Options are read as given and judged
// afterwards, so every wrong command line gets the same plain messages.
struct Parser {
    // CLI11 keeps references to operands and to the elements of values, so values gets its full
    // size here, before an option is bound, and must not be resized later.
    explicit Parser(const CommandSpec &spec)
        : app(spec.help, std::string("druvin-cli ") + spec.name), values(spec.options.size())
    {
        app.formatter(std::make_shared<Formatter>(synopsis(spec)));
        app.set_help_flag("-h,--help", "Print this help and exit.")->option_text("-h, --help");
        // Unknown options are collected in remaining() instead of throwing, so that
        // parseCommandLine words the message.
        app.allow_extras();
        // Takes any number of operands; parseCommandLine checks the count at the end.
        if (spec.operand)
            app.add_option(spec.operand, operands, spec.operandHelp)->option_text(spec.operand)->expected(0, -1);
        for (std::size_t i = 0; i < spec.options.size(); ++i) {
            const OptionSpec &o = spec.options[i];
            CLI::Option *option = nullptr;
            switch (o.kind) {
            case OptionKind::Flag:
                option = app.add_flag(o.name, o.help);
                break;
            case OptionKind::OptionalValue:
                // A flag may carry "=VALUE" and never takes the next word.
                option = app.add_flag(std::string(o.name) + "{}", values[i], o.help);
                break;
            case OptionKind::Value:
                // A repeated option is no error to CLI11 under TakeLast; parseCommandLine finds it
                // by its count.
                option = app.add_option(o.name, values[i], o.help)
                             ->type_name(o.valueName)
                             ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
                break;
            }
            option->option_text(optionUsage(o));
        }
    }

    CLI::App app;
    std::vector<std::string> operands;
    std::deque<std::string> values;
};

} // namespace

std::string Invocation::value(const std::string &name, const std::string &fallback) const
{
    const auto it = options.find(name);
    return it == options.end() || !it->second ? fallback : *it->second;
}

// Compares whole words without knowing the options, so the "-h" in "-o -h" also counts as a call
// for help.
bool wantsHelp(const std::vector<std::string> &words)
{
    for (const std::string &w : words) {
        if (w == "--")
            return false;
        if (w == "-h" || w == "--help")
            return true;
    }
    return false;
}

std::string synopsis(const CommandSpec &command)
{
    std::string out = std::string("druvin-cli ") + command.name;
    if (command.operand)
        out += std::string(" ") + command.operand;
    for (const OptionSpec &o : command.options) {
        if (!o.inSynopsis)
            continue;
        // A required option stands bare and the others in brackets: "druvin-cli grade RECORDS
        // --threshold N [--pass TEXT]".
        out += o.required ? " " + optionUsage(o) : " [" + optionUsage(o) + "]";
    }
    return out;
}

std::string commandHelp(const CommandSpec &command, const std::string &exitCodes)
{
    Parser parser(command);
    parser.app.footer(exitCodes);
    return parser.app.help();
}

Invocation parseCommandLine(const std::vector<std::string> &words, const std::vector<CommandSpec> &commands)
{
    if (words.empty())
        throw UsageError{"no command given"};
    const auto command =
        std::find_if(commands.begin(), commands.end(), [&](const CommandSpec &c) { return words[0] == c.name; });
    if (command == commands.end())
        throw UsageError{"unknown command '" + words[0] + "'"};
    const auto find = [&](const std::string &name) {
        return std::find_if(command->options.begin(), command->options.end(),
                            [&](const OptionSpec &o) { return name == o.name; });
    };

    // What "--name=value" may not carry, which the parser would accept; and
    // "--name=" the parser would give the next word as its value.
    std::vector<std::string> given(words.begin() + 1, words.end());
    for (std::size_t i = 0; i < given.size() && given[i] != "--"; ++i) {
        // Splits at the first '=', so "--pass=a=b" is the option --pass with the value "a=b".
        const std::size_t eq = given[i].find('=');
        if (given[i].rfind("--", 0) != 0 || eq == std::string::npos)
            continue;
        const std::string name = given[i].substr(0, eq);
        const auto opt = find(name);
        // An unknown name is left in place and is reported with the leftovers below.
        if (opt == command->options.end())
            continue;
        if (opt->kind == OptionKind::Flag)
            throw UsageError{"option " + name + " takes no value"};
        if (eq + 1 != given[i].size())
            continue;
        if (opt->kind != OptionKind::Value || !opt->emptyAllowed)
            throw UsageError{"option " + name + "= needs a value after '='"};
        // "--pass=" becomes the two words "--pass" and "", which CLI11 reads as an empty value.
        // The extra step of i passes over the inserted word.
        given[i] = name;
        given.insert(given.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::string());
        ++i;
    }

    Parser parser(*command);
    std::vector<std::string> args(given.rbegin(), given.rend()); // CLI11 reads them from the back
    try {
        parser.app.parse(args);
    } catch (const CLI::ArgumentMismatch &e) {
        // Only an option given last without its value gets here.
        const std::string what = e.what();
        // CLI11's message starts with the option's name and a colon; the part before the colon is
        // kept.
        throw UsageError{"option " + what.substr(0, what.find(':')) + " needs a value"};
    } catch (const CLI::ParseError &e) {
        // ParseError is a base of ArgumentMismatch, so this handler has to come second.
        throw UsageError{e.what()};
    }

    Invocation inv;
    inv.command = command->name;
    inv.operands = parser.operands;
    bool optionsEnded = false;
    for (const std::string &word : parser.app.remaining()) {
        if (word == "--" && !optionsEnded) {
            optionsEnded = true;
        } else if (optionsEnded || word.size() < 2 || word[0] != '-') {
            // A lone "-" is shorter than 2 and so counts as an operand, as does whatever follows
            // the first "--", a second "--" included.
            inv.operands.push_back(word);
        } else {
            // Names the option without its value: "--foo=3" is reported as "--foo" and "-x5" as
            // "-x".
            const std::string name = word.rfind("--", 0) == 0 ? word.substr(0, word.find('=')) : word.substr(0, 2);
            throw UsageError{"unknown option '" + name + "' for " + inv.command};
        }
    }
    for (std::size_t i = 0; i < command->options.size(); ++i) {
        const OptionSpec &o = command->options[i];
        const std::size_t count = parser.app.count(o.name);
        if (count > 1)
            throw UsageError{std::string("option ") + o.name + " given twice"};
        if (count == 1) {
            // Catches an empty value given as a word of its own, as in -o ""; the "--name=" form
            // was refused above.
            if (o.kind == OptionKind::Value && !o.emptyAllowed && parser.values[i].empty())
                throw UsageError{std::string("option ") + o.name + " needs a value, not an empty one"};
            std::optional<std::string> value;
            // Empty here means a Flag, whose slot is never bound, or an OptionalValue given bare,
            // since "--simulate=" was refused above. Both map to nullopt.
            if (o.kind == OptionKind::Value || !parser.values[i].empty())
                value = parser.values[i];
            inv.options.emplace(o.name, value);
        } else if (o.required) {
            throw UsageError{inv.command + " needs " + o.name};
        }
    }
    const int operands = command->operand ? 1 : 0;
    // Checked last, so a bad option is reported before a wrong operand count. With none expected,
    // a mismatch means at least one is there, so operands[0] exists.
    if (static_cast<int>(inv.operands.size()) != operands) {
        if (operands == 0)
            throw UsageError{inv.command + " takes no operand, got '" + inv.operands[0] + "'"};
        throw UsageError{inv.command + " takes 1 file operand, got " + std::to_string(inv.operands.size())};
    }
    return inv;
}

} // namespace druvin::cli
