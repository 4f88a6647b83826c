// Keeps one run in a history, as a download would, for the history commands'
// tests: keep_run HISTORY BLOCK [field=value]... ; prints the run's id.
// Fields: id started ended station operator (none: no operator)
// description serial port program version source separator.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/block_file.h"
#include "history/error.h"
#include "history/run_id.h"
#include "history/store.h"

using namespace druvin;

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fputs("usage: keep_run HISTORY BLOCK [field=value]...\n", stderr);
        return 2;
    }
    history::Run run;
    run.id = history::newRunId();
    run.startedAt = run.endedAt = "2026-12-17T09:14:03.120+03:00";
    run.station = "bench-1";
    run.tester = {"FT232R USB UART", "A10KX3Z", "/dev/ttyUSB0"};
    run.program = "druvin-cli";
    run.version = "0.1";
    std::string error;
    if (!readBlockFile(argv[2], run.block, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        const char *eq = std::strchr(argv[i], '=');
        if (!eq)
            return 2;
        const std::string name(static_cast<const char *>(argv[i]), eq), value(eq + 1);
        if (name == "id") run.id = value;
        else if (name == "started") run.startedAt = value;
        else if (name == "ended") run.endedAt = value;
        else if (name == "station") run.station = value;
        else if (name == "operator") run.operatorName = value;
        else if (name == "description") run.tester.description = value;
        else if (name == "serial") run.tester.serial = value;
        else if (name == "port") run.tester.port = value;
        else if (name == "program") run.program = value;
        else if (name == "version") run.version = value;
        else if (name == "source") run.source = value == "window" ? history::Source::Window : history::Source::Cli;
        else if (name == "separator") run.decimalSeparator = value.empty() ? '.' : value[0];
        else return 2;
    }
    try {
        history::Store::openForKeeping(argv[1]).keep(run);
    } catch (const history::HistoryError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("%s\n", run.id.c_str());
    return 0;
}
