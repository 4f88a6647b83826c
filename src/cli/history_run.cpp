// One kept run: found in the history, shown, exported, and read in place
// of a record file.
#include "cli/escaped.h"
#include "cli/history_commands.h"
#include "cli/output_file.h"
#include "cli/standard_streams.h"
#include "core/protocol.h"
#include "history/error.h"
#include "history/location.h"
#include "history/run_records.h"
#include "history/store.h"

namespace druvin::cli {

namespace {

// Pads the label to 10 characters so that the values line up: "Run:" gets six spaces, "Operator:"
// one. A label of 10 or more would touch its value or be cut, as resize also shortens.
std::string fact(const char *label, const std::string &value)
{
    std::string line = label;
    line.resize(10, ' ');
    return line + shownField(value) + "\n";
}

} // namespace

// A path given by the caller wins and is returned unchecked; only an empty one leads to the
// lookup. The result is never empty, because finding no path throws.
std::string historyPath(const std::string &given)
{
    if (!given.empty())
        return given;
    const std::string path = history::locate(history::processEnvironment()).path;
    if (path.empty())
        throw Failure{"no history file is named (--history or DRUVIN_HISTORY), and there is no home folder to "
                      "find one in"};
    return path;
}

// Gathers all that show and export need from one run, turning history errors into Failure. The
// order matters: the block's size is checked before runRecordFile decodes it, and the separator is
// settled before the file text is built from it.
KeptRun loadKeptRun(const RunChoice &choice)
{
    KeptRun kept;
    kept.historyPath = historyPath(choice.history);
    try {
        const history::Store store = history::Store::openForReading(kept.historyPath);
        kept.run = store.load(store.resolve(choice.run));
    } catch (const history::HistoryError &e) {
        throw Failure{e.what()};
    }
    // Decoding reads the whole block: a file edited by hand may hold less.
    if (kept.run.block.size() != static_cast<std::size_t>(BlockLength))
        throw Failure{kept.historyPath + ": run " + kept.run.id + " is damaged: its block holds " +
                      std::to_string(kept.run.block.size()) + " bytes, not " + std::to_string(BlockLength)};
    // A separator given rebuilds the file with it: its numbers then read as
    // the other options expect.
    kept.separator = choice.separator.value_or(kept.run.decimalSeparator);
    // Changed in the loaded copy only, as the store was opened for reading. Both fields must
    // agree: runRecordFile builds from the run's, and the export passes `kept.separator` on for
    // reading that same text.
    kept.run.decimalSeparator = kept.separator;
    kept.recordFile = history::runRecordFile(kept.run);
    return kept;
}

// Stands where a record file's name would, for the commands that are handed the text instead of a
// path.
std::string runName(const KeptRun &kept)
{
    return kept.historyPath + ", run " + kept.run.id;
}

void runHistoryShow(const HistoryRunOptions &options)
{
    // Checked first, so an unusable standard output is reported before the history is opened.
    requireStandardOutput();
    const KeptRun kept = loadKeptRun(options.run);
    const history::Run &run = kept.run;
    std::string facts = fact("Run:", run.id) + fact("Started:", run.startedAt) + fact("Ended:", run.endedAt) +
                        fact("Station:", run.station) + fact("Operator:", run.operatorName.value_or("-")) +
                        fact("Tester:", run.tester.description) + fact("Serial:", run.tester.serial) +
                        fact("Port:", run.tester.port) + fact("Program:", programText(run)) +
                        fact("Source:", history::sourceText(run.source)) +
                        fact("Records:", std::to_string(run.recordCount)) + "\n";
    // Written before runShow starts its own output, so the facts come above the records; the extra
    // line break leaves a blank line between them.
    writeStandardOutput(facts);
    ShowOptions show;
    show.records = runName(kept);
    // Points into `kept` rather than copying, so `kept` must outlive the runShow call.
    show.recordText = &kept.recordFile;
    runShow(show);
}

void runHistoryExport(const HistoryRunOptions &options)
{
    // CSV and JSON go through the same runExport as a record file, which is given the output path
    // itself. The other formats are bytes already at hand and are written directly below.
    if (options.format == RunExportFormat::Csv || options.format == RunExportFormat::Json) {
        const KeptRun kept = loadKeptRun(options.run);
        ExportOptions exporting;
        exporting.records = runName(kept);
        exporting.recordText = &kept.recordFile;
        exporting.format = options.format == RunExportFormat::Csv ? ExportFormat::Csv : ExportFormat::Json;
        exporting.output = options.output;
        exporting.decimalSeparator = kept.separator;
        runExport(exporting);
        return;
    }
    const KeptRun kept = loadKeptRun(options.run);
    // Set up after the run is loaded, so a missing or damaged run is reported before the output
    // file is created.
    OutputFile out(options.output, OutputFile::OnStandardOutput::Held);
    // The block goes out byte for byte, zero bytes included, since the string is built from a
    // range; the remaining format is the rebuilt record file.
    if (options.format == RunExportFormat::Block)
        out.write(std::string(kept.run.block.begin(), kept.run.block.end()));
    else
        out.write(kept.recordFile);
    out.commit();
}

} // namespace druvin::cli
