#include "core/record_export.h"

#include "core/cp1251.h"
#include "core/json_text.h"
#include "core/numtext.h"

namespace druvin {

namespace {

// The exported columns, from the record number on.
constexpr int kFirstColumn = Table::NumberColumn;
constexpr const char *kNames[] = {"number", "wavelength_nm", "power_dbm", "deviation_db", "verdict"};
constexpr int kCount = static_cast<int>(sizeof kNames / sizeof kNames[0]);

void appendCsvField(const std::string &utf8, std::string &out)
{
    if (utf8.find_first_of(",\"\r\n") == std::string::npos) {
        out += utf8;
        return;
    }
    out += '"';
    for (const char c : utf8) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

} // namespace

RecordExport::RecordExport(ExportFormat format, char decimalSeparator) : format_(format), separator_(decimalSeparator)
{
}

std::string RecordExport::head() const
{
    if (format_ == ExportFormat::Json)
        return "[";
    std::string out;
    for (int i = 0; i < kCount; ++i)
        out += (i ? "," : "") + std::string(kNames[i]);
    return out + "\r\n";
}

void RecordExport::appendRow(const RowArena::Cells &row, std::string &out)
{
    bool empty = true;
    for (int i = 0; i < kCount; ++i)
        empty = empty && row[static_cast<std::size_t>(kFirstColumn + i)].empty();
    if (empty)
        return;

    out += format_ == ExportFormat::Json ? (rows_ ? ",\n{" : "\n{") : "";
    std::string number;
    for (int i = 0; i < kCount; ++i) {
        const std::string_view cell = row[static_cast<std::size_t>(kFirstColumn + i)];
        const bool numeric = plainNumberText(cell, separator_, number);
        if (format_ == ExportFormat::Csv) {
            if (i)
                out += ',';
            std::string text(cell);
            if (numeric)
                for (char &c : text)
                    if (c == separator_)
                        c = '.';
            appendCsvField(cp1251::toUtf8(text), out);
            continue;
        }
        out += (i ? ", \"" : "\"") + std::string(kNames[i]) + "\": ";
        if (cell.empty())
            out += "null";
        else if (numeric)
            out += number;
        else
            appendJsonString(cp1251::toUtf8(cell), out);
    }
    out += format_ == ExportFormat::Json ? "}" : "\r\n";
    ++rows_;
}

std::string RecordExport::tail() const
{
    if (format_ == ExportFormat::Json)
        return rows_ ? "\n]\n" : "]\n";
    return {};
}

} // namespace druvin
