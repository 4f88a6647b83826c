#pragma once
// The report workbook of the measurement table (.xlsx).
#include <ctime>
#include <optional>
#include <string>

#include "core/file_replacement.h"
#include "core/report_headers.h"
#include "core/table.h"

namespace druvin {

struct ReportOptions {
    std::string titleDate;       // UTF-8: today's date in the user's short date format
    char decimalSeparator = '.'; // the user's decimal separator (a Windows-1251 byte)
    // The workbook's creation date in its properties; none: the clock's.
    std::optional<std::time_t> created = std::nullopt;
};

// Writes the report workbook of `table` to `path` (replacing it). False with a
// message naming the file and the reason on failure.
bool writeReport(const Table &table, const std::string &path, const ReportOptions &options, std::string &error);
// The same into a replacement created already, committed on success.
bool writeReport(const Table &table, FileReplacement &file, const ReportOptions &options, std::string &error);

} // namespace druvin
