// Writes the certificate of a record file, graded first when thresholds are
// given, for check_certificates.py to read back; with --trace, as the
// certificate of a kept run with those facts.
// Usage: certificate_writer [--trace RUN TESTER SERIAL STATION MEASURED PROGRAM]
//        RECORDS OUT.pdf SEPARATOR OPERATOR [THRESHOLD...]
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "certificate/certificate.h"
#include "core/cp1251.h"
#include "core/file_reading.h"
#include "core/grading.h"
#include "core/messages.h"
#include "core/records.h"

using namespace druvin;

int main(int argc, char **argv)
{
    std::optional<CertificateTrace> trace;
    if (argc > 7 && std::strcmp(argv[1], "--trace") == 0) {
        trace = CertificateTrace{argv[2], argv[3], argv[4], argv[5], argv[6], argv[7]};
        argc -= 7;
        argv += 7;
    }
    if (argc < 5) {
        std::fprintf(stderr, "usage: certificate_writer [--trace RUN TESTER SERIAL STATION MEASURED PROGRAM] "
                             "RECORDS OUT.pdf SEPARATOR OPERATOR [THRESHOLD...]\n");
        return 2;
    }
    std::string data;
    std::string error;
    if (!readFile(argv[1], data, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    Table table;
    parseRecords(data, table);
    CertificateOptions options;
    options.decimalSeparator = argv[3][0];
    options.operatorName = argv[4];
    options.sourceName = argv[1];
    options.dateTime = "16.12.2026 14:05";
    options.trace = trace;
    for (int i = 5; i < argc; ++i) {
        if (!options.thresholds.add(argv[i], error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    if (!options.thresholds.empty()) {
        const GradeOutcome outcome =
            gradeTable(table, options.thresholds, cp1251::fromUtf8OrDie(DefaultPassText),
                       cp1251::fromUtf8OrDie(DefaultFailText), options.decimalSeparator);
        if (!outcome.ok) {
            std::fprintf(stderr, "row %d: %s\n", outcome.failedRow, cp1251::toUtf8(outcome.error).c_str());
            return 1;
        }
    }
    if (!writeCertificate(table, argv[2], options, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
