#include "core/grading.h"

#include <utility>
#include <vector>

#include "core/numtext.h"

namespace druvin {

namespace {

bool isGraded(std::string_view power)
{
    return !power.empty() && power != OverRangeText;
}

// The deviation text and verdict of a power read already.
std::pair<std::string, bool> gradePower(const Extended &p, int threshold, char decimalSeparator)
{
    // The deviation is formed with a 64-bit significand, then rounded to double.
    return {formatGeneral(p.minus(threshold).toDouble(), decimalSeparator), p.atLeast(threshold)};
}

void writeGrade(Table &table, int row, const std::pair<std::string, bool> &grade, std::string_view passText,
                std::string_view failText, GradeOutcome &outcome)
{
    const std::string_view results[2] = {grade.first, grade.second ? passText : failText};
    table.setCells(row, Table::DeviationColumn, results, 2);
    ++(grade.second ? outcome.passed : outcome.failed);
}

std::string noThresholdError(std::string_view wavelength)
{
    return "no threshold is given for its wavelength '" + std::string(wavelength) + "'";
}

} // namespace

GradeOutcome gradeTable(Table &table, std::string_view thresholdText, std::string_view passText,
                        std::string_view failText, char decimalSeparator)
{
    GradeOutcome outcome;
    int t = 0;
    bool thresholdRead = false;
    for (int r = 1; r < table.rowCount(); ++r) {
        const std::string_view power = table.cell(Table::PowerColumn, r);
        if (!isGraded(power))
            continue;
        Extended p;
        if (!parseExtended(power, decimalSeparator, p)) {
            outcome = {false, floatError(power), r};
            return outcome;
        }
        // The threshold is read where the first power needs it, so a table
        // with nothing to grade never complains about it.
        if (!thresholdRead) {
            if (!parseInt(thresholdText, t)) {
                outcome = {false, intError(thresholdText), r};
                return outcome;
            }
            thresholdRead = true;
        }
        writeGrade(table, r, gradePower(p, t, decimalSeparator), passText, failText, outcome);
    }
    return outcome;
}

GradeOutcome gradeTable(Table &table, const Thresholds &thresholds, std::string_view passText,
                        std::string_view failText, char decimalSeparator)
{
    GradeOutcome outcome;
    // Every row is graded before any is written, so a failure leaves the table as it was.
    std::vector<std::pair<int, std::pair<std::string, bool>>> grades;
    grades.reserve(static_cast<std::size_t>(table.dataRowCount()));
    for (int r = 1; r < table.rowCount(); ++r) {
        const RowArena::Cells cells = table.cells(r);
        const std::string_view power = cells[Table::PowerColumn];
        if (!isGraded(power))
            continue;
        Extended p;
        if (!parseExtended(power, decimalSeparator, p)) {
            outcome = {false, floatError(power), r};
            return outcome;
        }
        const std::string_view wavelength = cells[Table::WavelengthColumn];
        const std::optional<int> t = thresholds.forWavelength(wavelength);
        if (!t) {
            outcome = {false, noThresholdError(wavelength), r};
            return outcome;
        }
        grades.emplace_back(r, gradePower(p, *t, decimalSeparator));
    }
    for (const auto &[row, grade] : grades)
        writeGrade(table, row, grade, passText, failText, outcome);
    return outcome;
}

RowVerdict rowVerdict(std::string_view deviationCell, char decimalSeparator)
{
    double deviation = 0;
    if (!parseFloat(deviationCell, decimalSeparator, deviation))
        return RowVerdict::NotGraded;
    return deviation >= 0 ? RowVerdict::Pass : RowVerdict::Fail;
}

} // namespace druvin
