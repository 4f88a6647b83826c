#include "args.h"

#include <algorithm>

namespace druvin::cli {

std::string Invocation::value(const std::string &name, const std::string &fallback) const
{
    const auto it = options.find(name);
    return it == options.end() || !it->second ? fallback : *it->second;
}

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

Invocation parseCommandLine(const std::vector<std::string> &words,
                            const std::vector<CommandSpec> &commands)
{
    if (words.empty())
        throw UsageError{"no command given"};
    const auto command = std::find_if(commands.begin(), commands.end(),
                                   [&](const CommandSpec &c) { return words[0] == c.name; });
    if (command == commands.end())
        throw UsageError{"unknown command '" + words[0] + "'"};

    Invocation inv;
    inv.command = words[0];
    bool optionsEnded = false;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string &word = words[i];
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            inv.operands.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = word;
        std::optional<std::string> attached;
        if (word.rfind("--", 0) == 0) {
            const std::size_t eq = word.find('=');
            if (eq != std::string::npos) {
                name = word.substr(0, eq);
                attached = word.substr(eq + 1);
            }
        } else if (word.size() > 2) {
            // -oFILE
            name = word.substr(0, 2);
            attached = word.substr(2);
        }
        const auto opt = std::find_if(command->options.begin(), command->options.end(),
                                      [&](const OptionSpec &o) { return name == o.name; });
        if (opt == command->options.end())
            throw UsageError{"unknown option '" + name + "' for " + inv.command};
        if (inv.has(name))
            throw UsageError{"option " + name + " given twice"};

        std::optional<std::string> value;
        switch (opt->kind) {
        case OptionKind::Flag:
            if (attached)
                throw UsageError{"option " + name + " takes no value"};
            break;
        case OptionKind::OptionalValue:
            if (attached && attached->empty())
                throw UsageError{"option " + name + "= needs a value after '='"};
            value = attached;
            break;
        case OptionKind::Value:
            if (attached) {
                value = attached;
            } else if (i + 1 < words.size()) {
                value = words[++i];
            } else {
                throw UsageError{"option " + name + " needs a value"};
            }
            break;
        }
        inv.options.emplace(name, value);
    }

    for (const OptionSpec &o : command->options)
        if (o.required && !inv.has(o.name))
            throw UsageError{inv.command + " needs " + o.name};
    if (static_cast<int>(inv.operands.size()) != command->operands) {
        if (command->operands == 0)
            throw UsageError{inv.command + " takes no operand, got '" + inv.operands[0] + "'"};
        throw UsageError{inv.command + " takes " + std::to_string(command->operands) +
                         " file operand, got " + std::to_string(inv.operands.size())};
    }
    return inv;
}

} // namespace druvin::cli
