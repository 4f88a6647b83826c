#include "cli/commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>
#include <utility>

#include "certificate/certificate.h"
#include "cli/escaped.h"
#include "cli/history_commands.h"
#include "cli/loaded_modules.h"
#include "cli/output_file.h"
#include "cli/standard_streams.h"
#include "core/block.h"
#include "core/block_file.h"
#include "core/cp1251.h"
#include "core/file_reading.h"
#include "core/grading.h"
#include "core/line_reader.h"
#include "core/messages.h"
#include "core/numtext.h"
#include "core/record_export.h"
#include "core/record_reader.h"
#include "core/records.h"
#include "core/source_date.h"
#include "core/summary.h"
#include "report/report.h"
#include "system/system_locale.h"

namespace druvin::cli {

namespace {

const char *const kRecordsRead = "the record file read";
const char *const kBlockRead = "the block file read";

std::string quoted(const std::string &path)
{
    return "\"" + path + "\"";
}

// A file opened for reading ("-": standard input as the shell gave it), closed with this.
class InputFile {
public:
    explicit InputFile(const std::string &path) : path_(path)
    {
        if (path == "-") {
            requireStandardInput();
            fd_ = STDIN_FILENO;
            return;
        }
        std::string error;
        fd_ = openRegularFile(path, error);
        if (fd_ < 0)
            throw Failure{error};
    }
    ~InputFile()
    {
        if (fd_ != STDIN_FILENO)
            ::close(fd_);
    }
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;
    int fd() const { return fd_; }
    Failure failure(int err) const
    {
        return Failure{path_ == "-" ? standardInputFailure(err) : readFailure(path_, err)};
    }
    Failure failure(const RecordReader &reader, int err) const
    {
        if (reader.longLine() == 0)
            return failure(err);
        return Failure{(path_ == "-" ? std::string("Cannot read standard input") : "Cannot read " + quoted(path_)) +
                       ": line " + std::to_string(reader.longLine()) + " is longer than " +
                       std::to_string(MaxLineLength >> 20) + " MiB"};
    }

private:
    std::string path_;
    int fd_ = -1;
};

// Hands the record file's rows to `each` a batch at a time, as a table whose
// row 1 follows `before` rows of the file, so memory stays the same however
// long the file is. A file without rows gives the one blank row a table holds.
// With `text`, its rows are the file's, in one batch: a kept run's record
// file, held in memory already.
template <class Each> void forEachBatch(const std::string &path, const std::string *text, Each each)
{
    RowArena rows;
    Table batch;
    if (text) {
        parseRecordRows(*text, rows);
        if (rows.size() == 0)
            batch.ClearTableRows();
        else
            batch.swapRows(rows);
        each(batch, 0);
        return;
    }
    const InputFile in(path);
    RecordReader reader(in.fd());
    int before = 0;
    for (;;) {
        int err = 0;
        if (!reader.next(rows, err))
            throw in.failure(reader, err);
        if (rows.size() == 0)
            break;
        const int count = static_cast<int>(rows.size());
        batch.swapRows(rows);
        each(batch, before);
        before += count;
    }
    if (before == 0) {
        batch.ClearTableRows();
        each(batch, 0);
    }
}

// The whole record file, for the report; its lines read as for the other commands.
Table readRecords(const std::string &path, const std::string *text)
{
    RowArena all;
    forEachBatch(path, text, [&](const Table &batch, int) {
        for (int r = 1; r < batch.rowCount(); ++r)
            all.append(batch.cells(r));
    });
    Table table;
    table.assignRows(std::move(all));
    return table;
}

// For a power that is a number only with the other common separator: the
// hint that says so; empty otherwise.
std::string separatorHint(const std::string &power, char separator)
{
    double unused = 0;
    for (const char other : {',', '.'}) {
        if (other != separator && !parseFloat(power, separator, unused) && parseFloat(power, other, unused))
            return std::string(" (it is a number with '") + other +
                   "' as the decimal separator: try --decimal-separator " + other + ")";
    }
    return {};
}

// The run --run names, if it names one.
std::optional<KeptRun> keptRun(const RunChoice &choice)
{
    if (choice.run.empty())
        return std::nullopt;
    return loadKeptRun(choice);
}

} // namespace

bool readBlockInput(const std::string &path, std::vector<std::uint8_t> &block, std::string &error)
{
    if (path != "-")
        return readBlockFile(path, block, error);
    requireStandardInput();
    std::string reason;
    int err = 0;
    if (readBlock(STDIN_FILENO, block, reason, err))
        return true;
    if (err != 0)
        throw Failure{standardInputFailure(err)};
    error = standardInputFailure(reason);
    return false;
}

void runDecode(const DecodeOptions &options)
{
    const std::string &path = options.block;
    requireDistinct("-o", options.records, path, kBlockRead);
    OutputFile out(options.records, OutputFile::OnStandardOutput::Streamed);
    std::vector<std::uint8_t> block;
    std::string error;
    if (!readBlockInput(path, block, error))
        throw Failure{error};
    Table table;
    decodeMemoryBlock(block.data(), table, options.decimalSeparator);
    out.write(serializeRecords(table));
    out.commit();
}

namespace {

// Grades `batch` at the given thresholds; throws naming the file and the row
// (counted over the whole file) where it cannot.
void gradeBatch(Table &batch, int before, const std::string &path, const Thresholds &thresholds,
                const std::string &passText, const std::string &failText, char separator)
{
    // A plain threshold takes grading's own path, as it always has.
    const GradeOutcome outcome =
        thresholds.perWavelength().empty()
            ? gradeTable(batch, std::to_string(*thresholds.plain()), passText, failText, separator)
            : gradeTable(batch, thresholds, passText, failText, separator);
    if (!outcome.ok)
        throw Failure{"Cannot grade " + quoted(path) + ", row " + std::to_string(before + outcome.failedRow) + ": " +
                      cp1251::toUtf8(outcome.error) +
                      separatorHint(std::string(batch.cell(Table::PowerColumn, outcome.failedRow)), separator)};
}

// Throws, naming the file and the row, when a row could not be summed up.
void requireSummed(const GradeOutcome &outcome, const char *failed, const Table &batch, int before,
                   const std::string &path, char separator)
{
    if (!outcome.ok)
        throw Failure{failed + quoted(path) + ", row " + std::to_string(before + outcome.failedRow) + ": " +
                      cp1251::toUtf8(outcome.error) +
                      separatorHint(std::string(batch.cell(Table::PowerColumn, outcome.failedRow)), separator)};
}

std::string defaultVerdict(const char *utf8)
{
    std::string text;
    cp1251::fromUtf8(utf8, text);
    return text;
}

// The report's date as the user reads it, the locale's short date, and with
// `clock` its time: now, or SOURCE_DATE_EPOCH's in UTC when set, so that it
// does not depend on the time zone.
std::string reportDate(const std::optional<std::time_t> &fixed, bool clock)
{
    const std::time_t when = fixed ? *fixed : std::time(nullptr);
    std::tm day{};
    const bool known = fixed ? gmtime_r(&when, &day) : localtime_r(&when, &day);
    char time[16] = "";
    if (clock && known)
        std::strftime(time, sizeof time, fixed ? " %H:%M UTC" : " %H:%M", &day);
    return (fixed && known ? system::shortDate(day) : system::shortDate()) + time;
}

std::optional<std::time_t> sourceDate()
{
    std::optional<std::time_t> epoch;
    std::string error;
    if (!sourceDateFromEnvironment(epoch, error))
        throw Failure{error};
    return epoch;
}

} // namespace

void runGrade(const GradeOptions &options)
{
    const char separator = options.decimalSeparator;
    const std::string &path = options.records;
    // Held to the end, so that a row that cannot be graded leaves nothing.
    OutputFile out(options.output, OutputFile::OnStandardOutput::Held);
    std::string text;
    forEachBatch(path, nullptr, [&](Table &batch, int before) {
        gradeBatch(batch, before, path, options.thresholds, options.passText, options.failText, separator);
        serializeRecords(batch, text);
        out.write(text);
    });
    out.commit();
}

void runSummary(const SummaryOptions &options)
{
    const std::optional<KeptRun> kept = keptRun(options.kept);
    const char separator = kept ? kept->separator : options.decimalSeparator;
    const std::string path = kept ? runName(*kept) : options.records;
    const std::string *text = kept ? &kept->recordFile : nullptr;
    if (!kept)
        requireDistinct("-o", options.output, path, kRecordsRead);
    OutputFile out(options.output, OutputFile::OnStandardOutput::Held);
    const std::string passText = defaultVerdict(DefaultPassText);
    const std::string failText = defaultVerdict(DefaultFailText);
    SummaryBuilder builder(separator);
    forEachBatch(path, text, [&](Table &batch, int before) {
        if (!options.thresholds.empty())
            gradeBatch(batch, before, path, options.thresholds, passText, failText, separator);
        requireSummed(builder.add(batch), "Cannot sum up ", batch, before, path, separator);
    });
    const Summary summary = builder.summary();
    out.write(options.json ? summaryJson(summary, separator) : summaryText(summary, separator));
    out.commit();
}

void runReport(const ReportOptions &request)
{
    const std::optional<std::time_t> fixedDate = sourceDate();
    const std::optional<KeptRun> kept = keptRun(request.kept);
    const char separator = kept ? kept->separator : request.decimalSeparator;
    const std::string path = kept ? runName(*kept) : request.records;
    if (!kept)
        requireDistinct("-o", request.report, path, kRecordsRead);
    // The library writes a file of its own naming: standard output gets a copy.
    OutputFile out(request.report, OutputFile::OnStandardOutput::Held);
    Table table = readRecords(path, kept ? &kept->recordFile : nullptr);
    if (!request.thresholds.empty())
        gradeBatch(table, 0, path, request.thresholds, defaultVerdict(DefaultPassText), defaultVerdict(DefaultFailText),
                   separator);
    std::string error;
    if (request.format == ReportFormat::Pdf) {
        // The certificate sums the records up: a power that is no number is
        // the input's fault, told as summary tells it, not the output's.
        SummaryBuilder check(separator);
        requireSummed(check.add(table), "Cannot make the certificate of ", table, 0, path, separator);
        CertificateOptions options;
        options.title = request.title;
        options.operatorName = request.operatorName;
        // Printed: a name that is not UTF-8 shows its bad bytes replaced.
        options.sourceName = validUtf8(path);
        if (kept) {
            // The run names who measured, unless --operator says otherwise.
            if (request.operatorName.empty() && kept->run.operatorName)
                options.operatorName = validUtf8(*kept->run.operatorName);
            options.sourceName = runSourceName(kept->run);
            options.trace = certificateTrace(kept->run, fixedDate.has_value());
        }
        options.dateTime = reportDate(fixedDate, true);
        options.created = fixedDate;
        options.decimalSeparator = separator;
        options.thresholds = request.thresholds;
        if (!writeCertificateWithModule(table, out.replacement(), options, error))
            throw Failure{error};
        return;
    }
    druvin::ReportOptions options;
    options.decimalSeparator = separator;
    options.titleDate = reportDate(fixedDate, false);
    options.created = fixedDate;
    if (!writeReportWithModule(table, out.replacement(), options, error))
        throw Failure{error};
    // Such powers stand in the report as texts: complete, but likely not meant.
    for (int r = 1; r < table.rowCount(); ++r) {
        const std::string power(table.cell(Table::PowerColumn, r));
        const std::string hint = separatorHint(power, options.decimalSeparator);
        if (!hint.empty()) {
            std::fprintf(stderr, "druvin-cli: note: the report of %s shows the power '%s' of row %d as text%s\n",
                         shownField(quoted(path)).c_str(), shownField(cp1251::toUtf8(power)).c_str(), r,
                         hint.c_str());
            break;
        }
    }
}

void runExport(const ExportOptions &options)
{
    if (!options.recordText)
        requireDistinct("-o", options.output, options.records, kRecordsRead);
    RecordExport exporter(options.format, options.decimalSeparator);
    OutputFile out(options.output, OutputFile::OnStandardOutput::Streamed);
    // Held until the input is open, so a failure to open either names that file.
    std::string text = exporter.head();
    forEachBatch(options.records, options.recordText, [&](const Table &batch, int) {
        for (int r = 1; r < batch.rowCount(); ++r)
            exporter.appendRow(batch.cells(r), text);
        out.write(text);
        text.clear();
    });
    text += exporter.tail();
    out.write(text);
    out.commit();
}

void runShow(const ShowOptions &options)
{
    const int first = options.all ? 0 : 1;
    const int last = options.all ? Table::Columns - 1 : Table::ShownColumns - 1;
    requireStandardOutput();
    std::string out;
    forEachBatch(options.records, options.recordText, [&](const Table &table, int) {
        out.clear();
        for (int r = 1; r < table.rowCount(); ++r) {
            const RowArena::Cells cells = table.cells(r);
            for (int c = first; c <= last; ++c) {
                if (c > first)
                    out += '\t';
                // A cell is anybody's bytes: escaped, it cannot drive the terminal.
                out += shownField(cp1251::toUtf8(cells[static_cast<std::size_t>(c)]));
            }
            out += '\n';
        }
        writeStandardOutput(out);
    });
}

} // namespace druvin::cli
