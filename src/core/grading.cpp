#include "core/grading.h"

#include <optional>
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

// The grades of many rows, written to the table in one change: one pass
// over its cells instead of one move per row whose cells grew.
class Grades {
public:
    Grades(const Table &table, std::string_view passText, std::string_view failText)
        : passText_(passText), failText_(failText)
    {
        edits_.rows.reserve(static_cast<std::size_t>(table.dataRowCount()));
        edits_.ends.reserve(2 * static_cast<std::size_t>(table.dataRowCount()));
    }

    void add(int row, const std::pair<std::string, bool> &grade)
    {
        edits_.rows.push_back(static_cast<std::size_t>(row));
        edits_.text += grade.first;
        edits_.ends.push_back(edits_.text.size());
        edits_.text += grade.second ? passText_ : failText_;
        edits_.ends.push_back(edits_.text.size());
        ++(grade.second ? passed_ : failed_);
    }

    void writeTo(Table &table, GradeOutcome &outcome) const
    {
        outcome.passed += passed_;
        outcome.failed += failed_;
        table.setCells(edits_, Table::DeviationColumn, 2);
    }

private:
    std::string_view passText_;
    std::string_view failText_;
    RowArena::Edits edits_;
    long long passed_ = 0;
    long long failed_ = 0;
};

std::string noThresholdError(std::string_view wavelength)
{
    return "no threshold is given for its wavelength '" + std::string(wavelength) + "'";
}

} // namespace

GradeOutcome gradeTable(Table &table, const RowThreshold &thresholdOf, std::string_view passText,
                        std::string_view failText, char decimalSeparator, OnGradeFailure onFailure)
{
    GradeOutcome outcome;
    Grades grades(table, passText, failText);
    std::string error;
    for (int r = 1; r < table.rowCount(); ++r) {
        const std::string_view power = table.cell(Table::PowerColumn, r);
        if (!isGraded(power))
            continue;
        Extended p;
        int t = 0;
        if (!parseExtended(power, decimalSeparator, p))
            outcome = {false, floatError(power), r};
        else if (!thresholdOf(table, r, t, error))
            outcome = {false, error, r};
        if (!outcome.ok)
            break;
        grades.add(r, gradePower(p, t, decimalSeparator));
    }
    if (!outcome.ok && onFailure == OnGradeFailure::WriteNothing)
        return outcome;
    // The failure itself counts no grades.
    GradeOutcome written;
    grades.writeTo(table, written);
    if (outcome.ok)
        outcome = written;
    return outcome;
}

GradeOutcome gradeTable(Table &table, std::string_view thresholdText, std::string_view passText,
                        std::string_view failText, char decimalSeparator)
{
    // The threshold is read where the first power needs it, so a table with
    // nothing to grade never complains about it.
    std::optional<int> read;
    const RowThreshold threshold = [&](const Table &, int, int &t, std::string &error) {
        if (!read) {
            int parsed = 0;
            if (!parseInt(thresholdText, parsed)) {
                error = intError(thresholdText);
                return false;
            }
            read = parsed;
        }
        t = *read;
        return true;
    };
    return gradeTable(table, threshold, passText, failText, decimalSeparator, OnGradeFailure::KeepRowsAbove);
}

GradeOutcome gradeTable(Table &table, const Thresholds &thresholds, std::string_view passText,
                        std::string_view failText, char decimalSeparator)
{
    const RowThreshold threshold = [&](const Table &graded, int row, int &t, std::string &error) {
        const std::string_view wavelength = graded.cell(Table::WavelengthColumn, row);
        const std::optional<int> found = thresholds.forWavelength(wavelength);
        if (!found) {
            error = noThresholdError(wavelength);
            return false;
        }
        t = *found;
        return true;
    };
    return gradeTable(table, threshold, passText, failText, decimalSeparator, OnGradeFailure::WriteNothing);
}

RowVerdict rowVerdict(std::string_view deviationCell, char decimalSeparator)
{
    double deviation = 0;
    if (!parseFloat(deviationCell, decimalSeparator, deviation))
        return RowVerdict::NotGraded;
    return deviation >= 0 ? RowVerdict::Pass : RowVerdict::Fail;
}

} // namespace druvin
