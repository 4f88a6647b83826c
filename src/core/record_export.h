#pragma once
// The shown cells of record rows as CSV (RFC 4180) or JSON, UTF-8, for other
// programs to read: numbers in the plain '.' form, other texts unchanged.
#include <string>

#include "core/table.h"

namespace druvin {

enum class ExportFormat { Csv, Json };

class RecordExport {
public:
    RecordExport(ExportFormat format, char decimalSeparator);

    // What comes before the first row: the CSV header line, or the JSON array's start.
    std::string head() const;
    // Appends the row (columns 1..5); a row whose five cells are all empty is left out.
    void appendRow(const RowArena::Cells &row, std::string &out);
    // What comes after the last row.
    std::string tail() const;

private:
    ExportFormat format_;
    char separator_;
    long long rows_ = 0;
};

} // namespace druvin
