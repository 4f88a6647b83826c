#pragma once
// --format NAME, declared alike for every command that has one.
#include <CLI/CLI.hpp>
#include <map>
#include <string>

#include "cli/option_checks.h"

namespace druvin::cli {

// --format NAME, one of `names`, each standing for its value.
template <typename Value>
void addFormat(CLI::App *c, Value &value, const std::map<std::string, Value> &names, const char *valueText,
               const char *refusal, const std::string &help)
{
    c->add_option("--format", value, help)
        ->option_text(std::string("--format ") + valueText)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->transform(refusing(CLI::IsMember(names) & CLI::Transformer(names), refusal))
        ->transform(nonEmpty());
}

} // namespace druvin::cli
