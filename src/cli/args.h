#pragma once
// The command line of druvin-cli: one command word, its operands and options.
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
    bool required = false;
};

struct CommandSpec {
    const char *name;
    int operands; // exact number of operands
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

// Parses the words after the program name against the known commands.
Invocation parseCommandLine(const std::vector<std::string> &words,
                            const std::vector<CommandSpec> &commands);

} // namespace druvin::cli
