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

// The grades of many rows, written to the table in one change: one pass
// over its cells instead of one move per row whose cells grew.
class Grades : public RowArena::Edits {
public:
    Grades(const Table &table, std::string_view passText, std::string_view failText)
        : passText_(passText), failText_(failText)
    {
        rows_.reserve(static_cast<std::size_t>(table.dataRowCount()));
        ends_.reserve(static_cast<std::size_t>(table.dataRowCount()));
    }

    void add(int row, const std::pair<std::string, bool> &grade)
    {
        rows_.push_back(grade.second ? row : -row);
        deviations_ += grade.first;
        ends_.push_back(deviations_.size());
    }

    void writeTo(Table &table, GradeOutcome &outcome) const
    {
        for (const int r : rows_)
            ++(r > 0 ? outcome.passed : outcome.failed);
        table.setCells(*this, Table::DeviationColumn, 2);
    }

    std::size_t size() const override { return rows_.size(); }
    std::size_t row(std::size_t i) const override
    {
        return static_cast<std::size_t>(rows_[i] > 0 ? rows_[i] : -rows_[i]);
    }
    std::string_view text(std::size_t i, int c) const override
    {
        if (c == 1)
            return rows_[i] > 0 ? passText_ : failText_;
        const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(deviations_).substr(begin, ends_[i] - begin);
    }

private:
    std::string_view passText_;
    std::string_view failText_;
    std::vector<int> rows_; // negative for a row that failed
    std::string deviations_;
    std::vector<std::size_t> ends_;
};

std::string noThresholdError(std::string_view wavelength)
{
    return "no threshold is given for its wavelength '" + std::string(wavelength) + "'";
}

} // namespace

GradeOutcome gradeTable(Table &table, std::string_view thresholdText, std::string_view passText,
                        std::string_view failText, char decimalSeparator)
{
    GradeOutcome outcome;
    Grades grades(table, passText, failText);
    int t = 0;
    bool thresholdRead = false;
    for (int r = 1; r < table.rowCount(); ++r) {
        const std::string_view power = table.cell(Table::PowerColumn, r);
        if (!isGraded(power))
            continue;
        Extended p;
        if (!parseExtended(power, decimalSeparator, p)) {
            outcome = {false, floatError(power), r};
            break;
        }
        // The threshold is read where the first power needs it, so a table
        // with nothing to grade never complains about it.
        if (!thresholdRead) {
            if (!parseInt(thresholdText, t)) {
                outcome = {false, intError(thresholdText), r};
                break;
            }
            thresholdRead = true;
        }
        grades.add(r, gradePower(p, t, decimalSeparator));
    }
    // The rows above a failure keep their grades; the failure counts none.
    GradeOutcome written;
    grades.writeTo(table, written);
    if (outcome.ok)
        outcome = written;
    return outcome;
}

GradeOutcome gradeTable(Table &table, const Thresholds &thresholds, std::string_view passText,
                        std::string_view failText, char decimalSeparator)
{
    GradeOutcome outcome;
    // Every row is graded before any is written, so a failure leaves the table as it was.
    Grades grades(table, passText, failText);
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
        grades.add(r, gradePower(p, *t, decimalSeparator));
    }
    grades.writeTo(table, outcome);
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
