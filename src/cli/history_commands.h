#pragma once
// Reading the bench's history back: its runs listed, one run shown or
// exported, and a run read in place of a record file (--run).
#include <ctime>
#include <optional>
#include <string>

#include "certificate/certificate.h"
#include "cli/commands.h"
#include "history/run.h"

namespace druvin::cli {

struct HistoryListOptions {
    std::string history; // empty: DRUVIN_HISTORY, else the default place
    std::string sinceText, untilText; // DATE as given
    std::optional<std::int64_t> sinceMs, untilMs;
    std::string testerSerial, station; // empty: any
    bool testerGiven = false, stationGiven = false;
    bool json = false;
    std::string output = "-";
};

enum class RunExportFormat { Records, Block, Csv, Json };

struct HistoryRunOptions {
    RunChoice run;
    RunExportFormat format = RunExportFormat::Records;
    std::string output = "-";
    char decimalSeparator = '.'; // as parsed; taken when given
};

void runHistoryList(const HistoryListOptions &options);
void runHistoryShow(const HistoryRunOptions &options);
void runHistoryExport(const HistoryRunOptions &options);

// The history file: --history as given, else DRUVIN_HISTORY, else the
// default place. Throws Failure when there is none (no home folder).
std::string historyPath(const std::string &given);

// A kept run and the record file its download wrote, rebuilt with the
// choice's decimal separator, else with the run's own.
struct KeptRun {
    std::string historyPath;
    history::Run run;
    std::string recordFile;
    char separator = '.';
};
// Throws Failure naming the history file and the reason.
KeptRun loadKeptRun(const RunChoice &choice);

// How messages name the run (UTF-8).
std::string runName(const KeptRun &kept);
// The certificate's source line for it.
std::string runSourceName(const history::Run &run);

// The run's traceability facts as the certificate prints them: its start in
// the local zone, or in UTC with `fixedDate` (SOURCE_DATE_EPOCH) set, so that
// the certificate does not depend on the zone.
CertificateTrace certificateTrace(const history::Run &run, bool fixedDate);

// The program and its version, as one text ("druvin-cli 0.1").
std::string programText(const history::Run &run);

} // namespace druvin::cli
