// Not a test by itself: prints the record file the history rebuilds from
// its latest run, for the download tests to compare with what was written.
#include <cstdio>
#include <exception>

#include "history/run_records.h"
#include "history/store.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: run_record_file HISTORY\n", stderr);
        return 2;
    }
    try {
        const auto store = druvin::history::Store::openForReading(argv[1]);
        const std::string file = druvin::history::runRecordFile(store.load(store.resolve("latest")));
        return std::fwrite(file.data(), 1, file.size(), stdout) == file.size() && std::fflush(stdout) == 0 ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "run_record_file: %s\n", e.what());
        return 1;
    }
}
