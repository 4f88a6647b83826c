#pragma once
// How druvin-cli's help reads: the program's usage and command list, each
// command's text and options, wrapped to the terminal.
#include <cstddef>
#include <memory>
#include <string>

namespace CLI {
class App;
class FormatterBase;
} // namespace CLI

namespace druvin::cli {

constexpr std::size_t HelpLineWidth = 79;

extern const char *const ExitCodesHelp;
// The exit status download alone has.
extern const char *const DownloadExitHelp;

// Breaks the text into lines of at most `width` characters at blanks
// (counting UTF-8 characters, not bytes).
std::string wrapped(const std::string &text, std::size_t width);

// "druvin-cli grade RECORDS --threshold N ...": the operand, then each option
// as its help writes it, optional ones in brackets. The decimal separator is
// told once for all commands, below the usage lines.
std::string synopsis(const CLI::App *command);

// A command's help: `help`, its usage, each option with its text.
std::shared_ptr<CLI::FormatterBase> commandFormatter(std::string help);

// The program's help: `usage`, then each command on one line. `usage` is
// read when the help is made, so it must outlive the formatter.
std::shared_ptr<CLI::FormatterBase> programFormatter(const std::string &usage);

} // namespace druvin::cli
