// druvin-cli: every capability of the window, for scripted bench stations.
#include <clocale>
#include <csignal>
#include <cstdio>
#include <exception>
#include <malloc.h>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/escaped.h"
#include "cli/standard_streams.h"
#include "core/messages.h"

namespace {

using namespace druvin::cli;

// A message may quote a cell or a name holding any bytes: escaped, they
// cannot drive the terminal. It may quote a huge cell: its middle goes, the
// start and the reason at its end stay (as in the window's boxes). Cuts fall
// between characters.
std::string shown(const std::string &text)
{
    const std::string utf8 = shownField(text);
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
    // The report's zip step takes and frees some 300 KB of compression state
    // for each part of the workbook; at the top of the heap, each free handed
    // it back and the next part faulted it in afresh (43 brk calls for a
    // 1,000-row report instead of 7). Kept, it is reused. Only speed depends
    // on this, so a refusal is of no concern.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    // The system's own messages (strerror) in the user's language and
    // character set; numbers stay C-formatted for the core. The other
    // categories are never consulted, and loading them all would take
    // longer than a short command's work.
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
    // A write beyond the file size limit then fails with EFBIG and is
    // reported like any other failed write, instead of killing the program.
    std::signal(SIGXFSZ, SIG_IGN);

    // Before any file is opened, so that none takes the number of a closed one.
    if (!guardStandardStreams()) {
        std::fputs("druvin-cli: Cannot open /dev/null for a closed standard stream\n", stderr);
        return 1;
    }

    const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    CommandLine commandLine;
    try {
        if (words.size() == 1 && words[0] == "--version")
            writeStandardOutput(std::string("druvin-cli ") + DRUVIN_VERSION + "\n");
        else if (CommandLine::asksForHelp(words))
            writeStandardOutput(commandLine.helpText(words));
        else
            commandLine.run(words);
        return 0;
    } catch (const UsageError &e) {
        std::fprintf(stderr, "druvin-cli: %s\n\n%s", shown(e.text).c_str(), commandLine.usage().c_str());
        return 2;
    } catch (const HistoryNotKept &e) {
        std::fprintf(stderr, "druvin-cli: download complete, history not kept: %s\n", shown(e.text).c_str());
        return 3;
    } catch (const Failure &e) {
        std::fprintf(stderr, "druvin-cli: %s\n", shown(e.text).c_str());
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "druvin-cli: %s\n", shown(e.what()).c_str());
        return 1;
    }
}
