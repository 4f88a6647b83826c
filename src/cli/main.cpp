// druvin-cli: every capability of the window, for scripted bench stations.
#include <clocale>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "args.h"
#include "commands.h"
#include "messages.h"

namespace {

using namespace druvin::cli;

constexpr const char *kUsage =
    "druvin-cli list\n"
    "druvin-cli download [--simulate[=BLOCK]] [--timeout SECONDS] [--block-out FILE] -o RECORDS\n"
    "druvin-cli decode BLOCK -o RECORDS\n"
    "druvin-cli grade RECORDS --threshold N [--pass TEXT] [--fail TEXT] -o RECORDS\n"
    "druvin-cli report RECORDS -o REPORT.xlsx\n"
    "druvin-cli show RECORDS [--all]\n"
    "druvin-cli --version\n"
    "\n"
    "RECORDS given as - is standard input, -o - is standard output.\n"
    "download, decode, grade and report also take --decimal-separator C\n"
    "(default: the separator of the user's locale).\n";

const OptionSpec kSeparator{"--decimal-separator", OptionKind::Value};
const OptionSpec kOutput{"-o", OptionKind::Value, true};

const std::vector<CommandSpec> &commands()
{
    static const std::vector<CommandSpec> specs = {
        {"list", 0, {}},
        {"download",
         0,
         {{"--simulate", OptionKind::OptionalValue},
          {"--timeout", OptionKind::Value},
          {"--block-out", OptionKind::Value},
          kOutput,
          kSeparator}},
        {"decode", 1, {kOutput, kSeparator}},
        {"grade",
         1,
         {{"--threshold", OptionKind::Value, true},
          {"--pass", OptionKind::Value},
          {"--fail", OptionKind::Value},
          kOutput,
          kSeparator}},
        {"report", 1, {kOutput, kSeparator}},
        {"show", 1, {{"--all", OptionKind::Flag}}},
    };
    return specs;
}

void run(const Invocation &inv)
{
    if (inv.command == "list")
        runList(inv);
    else if (inv.command == "download")
        runDownload(inv);
    else if (inv.command == "decode")
        runDecode(inv);
    else if (inv.command == "grade")
        runGrade(inv);
    else if (inv.command == "report")
        runReport(inv);
    else if (inv.command == "show")
        runShow(inv);
}

// A message may quote a huge cell: its middle goes, the start and the reason
// at its end stay (as in the window's boxes). Cuts fall between characters.
std::string shortened(const std::string &utf8)
{
    constexpr std::size_t head = druvin::MessageHead;
    constexpr std::size_t tail = druvin::MessageTail;
    if (utf8.size() <= head + tail + 3)
        return utf8;
    const auto continuation = [&](std::size_t at) { return (static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80; };
    std::size_t cut = head;
    while (cut > 0 && continuation(cut))
        --cut;
    std::size_t resume = utf8.size() - tail;
    while (resume < utf8.size() && continuation(resume))
        ++resume;
    return utf8.substr(0, cut) + "\u2026" + utf8.substr(resume);
}

} // namespace

int main(int argc, char **argv)
{
    // As a Qt application would; numbers stay C-formatted for the core.
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
    // A write beyond the file size limit then fails with EFBIG and is
    // reported like any other failed write, instead of killing the program.
    std::signal(SIGXFSZ, SIG_IGN);

    const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (words.size() == 1 && words[0] == "--version") {
        std::printf("druvin-cli %s\n", DRUVIN_VERSION);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (wantsHelp(words)) {
        std::fputs(kUsage, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    try {
        run(parseCommandLine(words, commands()));
        return 0;
    } catch (const UsageError &e) {
        std::fprintf(stderr, "druvin-cli: %s\n\n%s", shortened(e.text).c_str(), kUsage);
        return 2;
    } catch (const Failure &e) {
        std::fprintf(stderr, "druvin-cli: %s\n", shortened(e.text).c_str());
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "druvin-cli: %s\n", e.what());
        return 1;
    }
}
