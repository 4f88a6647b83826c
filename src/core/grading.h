#pragma once
// Pass/fail grading of the table's power column against a threshold.
#include <functional>
#include <string>
#include <string_view>

#include "core/table.h"
#include "core/thresholds.h"

namespace druvin {

struct GradeOutcome {
    bool ok = true;
    // On failure: the conversion error text (Windows-1251) and the row it stopped at.
    std::string error;
    int failedRow = 0;
    // On success: the rows this grading passed and failed.
    long long passed = 0;
    long long failed = 0;
};

// What a row's deviation cell says of it: a number below zero fails, any
// other number passes; a cell that is no number was not graded.
enum class RowVerdict { NotGraded, Pass, Fail };
RowVerdict rowVerdict(std::string_view deviationCell, char decimalSeparator);

// What a grading that stops at a row leaves in the table.
enum class OnGradeFailure {
    KeepRowsAbove, // the rows above the failure keep their new grades
    WriteNothing,  // the table stays as it was
};

// The threshold of data row `row`: true with `threshold`, or false with
// `error` (Windows-1251) saying why the row has none.
using RowThreshold = std::function<bool(const Table &table, int row, int &threshold, std::string &error)>;

// Grades rows 1.. top to bottom: skips empty and ">5" powers, writes the
// deviation (column 4) and verdict (column 5). Stops at the first power that
// does not convert or row without a threshold; `onFailure` says what is kept.
GradeOutcome gradeTable(Table &table, const RowThreshold &thresholdOf, std::string_view passText,
                        std::string_view failText, char decimalSeparator, OnGradeFailure onFailure);

// The window's grading: one threshold text, read where the first power needs
// it; rows above a failure keep their results.
GradeOutcome gradeTable(Table &table, std::string_view thresholdText, std::string_view passText,
                        std::string_view failText, char decimalSeparator);

// Each row at the threshold for its wavelength cell; on a failure nothing is written.
GradeOutcome gradeTable(Table &table, const Thresholds &thresholds, std::string_view passText,
                        std::string_view failText, char decimalSeparator);

} // namespace druvin
