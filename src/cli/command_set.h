#pragma once
// The commands under druvin-cli's CLI11 program: how each is added and its
// options declared alike, and the checks CLI11 leaves to its caller once a
// command is parsed.
#include <string>
#include <utility>
#include <vector>

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace druvin::cli {

class CommandSet {
public:
    explicit CommandSet(CLI::App &program) : program_(program) {}

    // Under `group` when given: a command of a group of commands.
    CLI::App *add(const char *name, const char *summary, const std::string &help, CLI::App *group = nullptr);
    // A group of commands, named before its command ("history list").
    CLI::App *addGroup(const char *name, const char *summary, const std::string &help);
    // The command of that name, or null; with `group`, one of its commands.
    CLI::App *find(const std::string &name, CLI::App *group = nullptr) const;

    void addOperand(CLI::App *command, const char *name, const char *help);
    void addSeparator(CLI::App *command, char &separator);
    CLI::Option *addPath(CLI::App *command, const char *name, std::string &path, const char *valueName,
                         const char *help);
    // --threshold N or WL=N, repeatable; read with readThresholds once parsed.
    CLI::Option *addThresholds(CLI::App *command, std::vector<std::string> &texts, const std::string &help);

    // An option that reads something in place of the operand: given, the
    // command takes no operand.
    void replacesOperand(const CLI::Option *option) { replacesOperand_.push_back(option); }

    // "--name=" gives this option an empty value rather than refusing.
    void allowEmpty(const CLI::Option *option) { mayBeEmpty_.push_back(option); }
    bool mayBeEmpty(const CLI::Option *option) const;

    // The words after "--", operands whatever they look like.
    void setAfterMark(std::vector<std::string> words) { afterMark_ = std::move(words); }

    // Checks unknown options, an option given twice and the number of
    // operands; a separator not given becomes the locale's. Throws UsageError.
    void checkParsed(CLI::App *command, char *separator = nullptr);
    const std::string &operand() const { return operands_.at(0); }

private:
    CLI::App &program_;
    std::vector<std::string> operands_;
    std::vector<std::string> afterMark_;
    std::vector<const CLI::Option *> mayBeEmpty_;
    std::vector<const CLI::Option *> repeatable_;
    std::vector<const CLI::Option *> replacesOperand_;
};

} // namespace druvin::cli
