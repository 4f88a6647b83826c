#pragma once
// The command line of druvin-cli: one command word, its operands and options.
// Each command and option is declared once; parsing and help come from that.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace druvin::cli {

enum class OptionKind {
    Flag,          // --all
    Value,         // --timeout 5, --timeout=5, -o FILE
    OptionalValue, // --simulate or --simulate=FILE (never takes the next word)
};

struct OptionSpec {
    const char *name;
    OptionKind kind;
    const char *valueName; // as the usage shows the value; unused for a Flag
    const char *help;      // what it does, its unit and its default
    bool required = false;
    bool inSynopsis = true; // options common to several commands are told once, below it
    bool emptyAllowed = false; // a Value that may be empty (a text); others refuse ""
};

struct CommandSpec {
    const char *name;
    const char *operand; // the one operand's name; nullptr when it takes none
    const char *operandHelp;
    const char *help;
    std::vector<OptionSpec> options;
};

struct Invocation {
    std::string command;
    std::vector<std::string> operands;
    // Present options; a flag or an OptionalValue given bare maps to nullopt.
    std::map<std::string, std::optional<std::string>> options;

    bool has(const std::string &name) const { return options.count(name) != 0; }
    // The option's value, or `fallback` when it is absent or bare.
    std::string value(const std::string &name, const std::string &fallback = {}) const;
};

// Thrown for bad usage; the text says what is wrong.
struct UsageError {
    std::string text;
};

// True when the words ask for help (-h or --help anywhere before "--").
bool wantsHelp(const std::vector<std::string> &words);

// The command's usage line: "druvin-cli grade RECORDS --threshold N ...".
std::string synopsis(const CommandSpec &command);

// The full text for --help: what the command does, each option with its
// unit and default, and the exit codes.
std::string commandHelp(const CommandSpec &command, const std::string &exitCodes);

// Parses the words after the program name against the known commands.
Invocation parseCommandLine(const std::vector<std::string> &words, const std::vector<CommandSpec> &commands);

} // namespace druvin::cli
