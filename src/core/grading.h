#pragma once
// Pass/fail grading of the table's power column against a threshold.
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

// Grades rows 1.. top to bottom: skips empty and ">5" powers, writes the
// deviation (column 4) and verdict (column 5). Stops at the first power or
// threshold text that does not convert; rows above keep their results.
GradeOutcome gradeTable(Table &table, std::string_view thresholdText, std::string_view passText,
                        std::string_view failText, char decimalSeparator);

// The same with each row at the threshold for its wavelength cell. On the
// first row with a power that does not convert, or whose wavelength has no
// threshold, nothing is written.
GradeOutcome gradeTable(Table &table, const Thresholds &thresholds, std::string_view passText,
                        std::string_view failText, char decimalSeparator);

} // namespace druvin
