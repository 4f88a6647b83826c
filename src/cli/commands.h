#pragma once
// The commands of druvin-cli, each with its options as the command line gave
// them. Each returns normally on success and throws Failure (exit 1) or
// UsageError (exit 2) otherwise.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/record_export.h"
#include "core/table.h"
#include "core/thresholds.h"

namespace druvin::cli {

// A command that failed: one line naming what failed and why.
struct Failure {
    std::string text;
};

// A wrong command line; the text says what is wrong.
struct UsageError {
    std::string text;
};

// A download whose outputs are complete but whose run the history could not
// keep (exit 3): the history file and the reason.
struct HistoryNotKept {
    std::string text;
};

// Texts below are Windows-1251 where they become cells, UTF-8 (as given)
// where they name files. An empty path is an option not given.

struct DownloadOptions {
    bool simulate = false;
    std::string simulateBlock; // empty: the built-in memory
    std::string port;
    std::string serial;
    double timeoutSeconds = 10;
    std::string blockOut;
    std::string records;
    char decimalSeparator = '.';
    // The run kept of the download (--no-history: none), where and as whose.
    bool keepHistory = true;
    std::string history;      // --history; empty: $DRUVIN_HISTORY, else the user's
    std::string station;      // --station; empty: $DRUVIN_STATION, else the host name
    std::string operatorName; // --operator, bytes as given; empty: none
};

struct DecodeOptions {
    std::string block;
    std::string records;
    char decimalSeparator = '.';
};

struct GradeOptions {
    std::string records;
    std::vector<std::string> thresholdTexts; // --threshold as given: N or WL=N
    Thresholds thresholds;
    std::string passText;
    std::string failText;
    std::string output;
    char decimalSeparator = '.';
};

// A kept run read in place of a record file (--run RUN): its record file
// as the download wrote it, rebuilt from the history.
struct RunChoice {
    std::string run;     // an id, a prefix of one, or latest; empty: none
    std::string history; // --history; empty: DRUVIN_HISTORY, else the default place
    // --decimal-separator, when given; else the run's own.
    std::optional<char> separator;
};

enum class ReportFormat { Xlsx, Pdf };

struct ReportOptions {
    std::string records;
    std::string report;
    ReportFormat format = ReportFormat::Xlsx;
    std::vector<std::string> thresholdTexts; // --threshold as given: N or WL=N
    // Graded at these first, when any are given.
    Thresholds thresholds;
    std::string operatorName; // UTF-8, the PDF's only
    std::string title;        // UTF-8, the PDF's only; empty: the default
    char decimalSeparator = '.';
    RunChoice kept;
};

struct SummaryOptions {
    std::string records;
    std::vector<std::string> thresholdTexts; // --threshold as given: N or WL=N
    Thresholds thresholds;
    bool json = false;
    std::string output = "-";
    char decimalSeparator = '.';
    RunChoice kept;
};

struct ShowOptions {
    std::string records;
    bool all = false;
    // Read in place of the file named by records, which then only names
    // them: a kept run's record file.
    const std::string *recordText = nullptr;
};

struct ExportOptions {
    std::string records;
    const std::string *recordText = nullptr; // as for show
    ExportFormat format = ExportFormat::Csv;
    std::string output;
    char decimalSeparator = '.';
};

// Reads the memory block of `path` ("-": standard input). False with `error`
// when the input holds no block or cannot be opened; throws when standard
// input cannot be read.
bool readBlockInput(const std::string &path, std::vector<std::uint8_t> &block, std::string &error);

void runList();
void runDownload(const DownloadOptions &options);
void runDecode(const DecodeOptions &options);
void runGrade(const GradeOptions &options);
void runReport(const ReportOptions &options);
void runSummary(const SummaryOptions &options);
void runShow(const ShowOptions &options);
void runExport(const ExportOptions &options);

} // namespace druvin::cli
