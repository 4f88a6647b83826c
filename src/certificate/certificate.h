#pragma once
// The printable certificate of the measurement table (A4 PDF): what was
// measured, by whom and when, the summary per wavelength, a chart of the
// powers against their thresholds, and every record.
#include <ctime>
#include <optional>
#include <string>

#include "core/file_replacement.h"
#include "core/table.h"
#include "core/thresholds.h"

namespace druvin {

// The title when none is given (UTF-8).
constexpr const char *DefaultCertificateTitle = "Протокол измерений оптической мощности";

// Where the numbers of a kept run came from, for a certificate made from the
// history (UTF-8, as printed).
struct CertificateTrace {
    std::string runId;
    std::string testerDescription, testerSerial;
    std::string station;
    std::string measuredAt; // the run's start, as the user reads it
    std::string program;    // the program and version that downloaded the run
};

struct CertificateOptions {
    std::string title;        // UTF-8; empty: DefaultCertificateTitle
    std::string operatorName; // UTF-8; may be empty
    std::string sourceName;   // UTF-8: the record file, as the user named it
    std::string dateTime;     // UTF-8: the report's date and time as the user reads them
    char decimalSeparator = '.';
    // The thresholds the table was graded at, shown and drawn; none: none shown.
    Thresholds thresholds;
    // Set when the table is a kept run: printed with the other facts.
    std::optional<CertificateTrace> trace;
    // The document's creation date in its metadata; none: the clock's.
    std::optional<std::time_t> created = std::nullopt;
};

// Writes the certificate of `table` (graded already, when it is to show
// verdicts) to `path`, replacing it. False with a message naming the file and
// the reason on failure, when nothing is written.
bool writeCertificate(const Table &table, const std::string &path, const CertificateOptions &options,
                      std::string &error);
// The same into a replacement created already, committed on success.
bool writeCertificate(const Table &table, FileReplacement &file, const CertificateOptions &options,
                      std::string &error);

} // namespace druvin
