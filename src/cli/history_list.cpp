// history list: the kept runs, newest first, for people or for programs.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <vector>

#include "cli/escaped.h"
#include "cli/history_commands.h"
#include "cli/output_file.h"
#include "core/json_text.h"
#include "history/error.h"
#include "history/store.h"

namespace druvin::cli {

namespace {

// Builds the object by hand with a fixed key order, appending to `out` without clearing it.
// `field` writes no comma, so each separator stands between the calls and a new key needs its own.
// Names go out as they are and must be plain literals; only values pass through appendJsonString.
void appendJsonRun(const history::Run &run, std::string &out)
{
    const auto field = [&](const char *name, const std::string &value) {
        out += '"';
        out += name;
        out += "\": ";
        appendJsonString(value, out);
    };
    out += '{';
    field("id", run.id);
    out += ", ";
    field("started_at", run.startedAt);
    out += ", ";
    field("ended_at", run.endedAt);
    out += ", ";
    field("station", run.station);
    out += ", ";
    // A run without an operator still has the key, as a JSON null, so a reader can tell it from an
    // operator kept as an empty string.
    if (run.operatorName)
        field("operator", *run.operatorName);
    else
        out += "\"operator\": null";
    out += ", \"tester\": {";
    field("description", run.tester.description);
    out += ", ";
    field("serial", run.tester.serial);
    out += ", ";
    field("port", run.tester.port);
    out += "}, ";
    field("program", programText(run));
    out += ", ";
    field("source", history::sourceText(run.source));
    // The count is the one value written unquoted, as a JSON number.
    out += ", \"records\": " + std::to_string(run.recordCount) + "}";
}

// The columns of the text list; free texts last, so a long one pushes
// nothing out of line but what follows it.
constexpr std::size_t kColumns = 7;
using Line = std::array<std::string, kColumns>;
const Line kHeader = {"ID", "STARTED", "RECORDS", "SOURCE", "TESTER", "STATION", "OPERATOR"};
// Free texts (from the tester column on) wider than this overflow their
// column rather than widen every line.
constexpr std::size_t kFirstFreeText = 4;
constexpr std::size_t kMaxWidth = 32;

// The order must match kHeader, as alignedText pairs cells with columns by position alone. Empty
// cells become "-", so a line keeps the same number of visible columns.
Line textLine(const history::Run &run)
{
    return {run.id,
            shownField(run.startedAt),
            std::to_string(run.recordCount),
            history::sourceText(run.source),
            run.tester.serial.empty() ? "-" : shownField(run.tester.serial),
            run.station.empty() ? "-" : shownField(run.station),
            run.operatorName ? shownField(*run.operatorName) : "-"};
}

// Counts characters by skipping UTF-8 continuation bytes (10xxxxxx): "é" is the bytes C3 A9, and
// only C3 counts, giving 1. Wide or combining characters still count as one each.
std::size_t characters(const std::string &utf8)
{
    return static_cast<std::size_t>(std::count_if(
        utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Works in two passes, since no line can be padded until every line has been measured. The header
// is among the lines, so a title sets the least width of its column.
std::string alignedText(const std::vector<Line> &lines)
{
    std::array<std::size_t, kColumns> width{};
    for (const Line &line : lines)
        for (std::size_t c = 0; c < kColumns; ++c)
            width[c] = std::max(width[c], c < kFirstFreeText ? characters(line[c])
                                                             : std::min(characters(line[c]), kMaxWidth));
    std::string out;
    for (const Line &line : lines) {
        std::string text;
        for (std::size_t c = 0; c < kColumns; ++c) {
            text += line[c];
            // Two spaces part the columns. With a width of 10, a 4-character cell gets 10 + 2 - 4
            // = 8 spaces. A 40-character text in a column held to 32 gets 32 + 2 - 32 = 2; without
            // the inner min the unsigned subtraction would wrap round.
            if (c + 1 < kColumns)
                text.append(width[c] + 2 - std::min(characters(line[c]), width[c]), ' ');
        }
        // A line of spaces alone makes find_last_not_of return npos, and npos + 1 is 0, so the
        // whole text is erased.
        text.erase(text.find_last_not_of(' ') + 1);
        out += text + "\n";
    }
    return out;
}

// No file, or an empty one: a history not begun. Another program's
// database is not taken for one.
bool nothingThere(const std::string &path)
{
    struct stat info {};
    // Only ENOENT counts as nothing there: a path that cannot be examined for another reason, such
    // as a refused permission, stays a failure.
    return ::stat(path.c_str(), &info) != 0 ? errno == ENOENT : S_ISREG(info.st_mode) && info.st_size == 0;
}

} // namespace

void runHistoryList(const HistoryListOptions &options)
{
    const std::string path = historyPath(options.history);
    history::RunFilter filter;
    filter.sinceMs = options.sinceMs;
    filter.untilMs = options.untilMs;
    // The flag decides, not the text: an option given with an empty value still sets the filter,
    // and one left out does not narrow the list.
    if (options.testerGiven)
        filter.testerSerial = options.testerSerial;
    if (options.stationGiven)
        filter.station = options.station;
    std::string out = options.json ? "{\"runs\": [" : "";
    std::vector<Line> lines{kHeader};
    bool any = false;
    try {
        const history::Store store = history::Store::openForReading(path);
        store.eachRun(filter, [&](const history::Run &run) {
            if (options.json) {
                // The separator goes before a run, so the last one has no trailing comma; `any` is
                // still false for the first.
                out += any ? ",\n  " : "\n  ";
                appendJsonRun(run, out);
            } else {
                lines.push_back(textLine(run));
            }
            any = true;
        });
    } catch (const history::HistoryError &e) {
        // Nothing kept yet is an empty list; anything else is a failure.
        if (e.kind() != history::HistoryError::Kind::Missing || !nothingThere(path))
            throw Failure{e.what()};
    }
    // With no runs the JSON is still a complete document, {"runs": []}, while the text list is
    // left wholly empty, without even its header.
    if (options.json)
        out += any ? "\n]}\n" : "]}\n";
    else if (any)
        out = alignedText(lines);
    // Created only after the history has been read, so a failure there leaves an existing output
    // file alone.
    OutputFile file(options.output, OutputFile::OnStandardOutput::Held);
    file.write(out);
    file.commit();
}

} // namespace druvin::cli
