// Prints the summary of a record file read in batches, graded first when
// thresholds are given, for check_certificates.py.
// Usage: summary_writer RECORDS SEPARATOR json|text [THRESHOLD...]
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "core/cp1251.h"
#include "core/grading.h"
#include "core/messages.h"
#include "core/record_reader.h"
#include "core/summary.h"

using namespace druvin;

// Reads the records batch by batch, grades each batch if thresholds were given, adds it to one
// SummaryBuilder and prints the result once the input ends. The thresholds are parsed before the
// file is opened, so a bad one stops the run early. Exit status 2 means wrong usage, 1 any other
// failure.
int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: summary_writer RECORDS SEPARATOR json|text [THRESHOLD...]\n");
        return 2;
    }
    const char separator = argv[2][0];
    Thresholds thresholds;
    std::string error;
    for (int i = 4; i < argc; ++i) {
        if (!thresholds.add(argv[i], error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    const std::string pass = cp1251::fromUtf8OrDie(DefaultPassText);
    const std::string fail = cp1251::fromUtf8OrDie(DefaultFailText);
    RecordReader reader(fd);
    RowArena rows;
    Table batch;
    SummaryBuilder builder(separator);
    int before = 0;
    for (;;) {
        int err = 0;
        if (!reader.next(rows, err)) {
            std::fprintf(stderr, "%s: %s\n", argv[1], std::strerror(err));
            return 1;
        }
        // A successful read that yields no rows is the end of the input; a read error was handled
        // above.
        if (rows.size() == 0)
            break;
        // Taken before the swap, which hands these rows to batch.
        const int count = static_cast<int>(rows.size());
        batch.swapRows(rows);
        GradeOutcome outcome;
        if (!thresholds.empty())
            outcome = gradeTable(batch, thresholds, pass, fail, separator);
        if (outcome.ok)
            outcome = builder.add(batch);
        if (!outcome.ok) {
            // failedRow counts within the batch: after two batches of 1000 rows, row 7 of the
            // third is reported as 2007.
            std::fprintf(stderr, "row %d: %s\n", before + outcome.failedRow, cp1251::toUtf8(outcome.error).c_str());
            return 1;
        }
        before += count;
    }
    ::close(fd);
    const std::string out = std::strcmp(argv[3], "json") == 0 ? summaryJson(builder.summary(), separator)
                                                              : summaryText(builder.summary(), separator);
    // Output is buffered, so a full disk may show only at the flush; both results decide the exit
    // status.
    return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
