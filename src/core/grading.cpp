#include "core/grading.h"

#include "core/numtext.h"

namespace druvin {

GradeOutcome gradeTable(Table &table, std::string_view thresholdText, std::string_view passText,
                        std::string_view failText, char decimalSeparator)
{
    GradeOutcome outcome;
    int t = 0;
    bool thresholdRead = false;
    for (int r = 1; r < table.rowCount(); ++r) {
        const std::string_view power = table.cell(Table::PowerColumn, r);
        if (power.empty() || power == ">5")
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
        // The deviation is formed with a 64-bit significand, then rounded to double.
        const std::string deviation = formatGeneral(p.minus(t).toDouble(), decimalSeparator);
        const std::string_view results[2] = {deviation, p.atLeast(t) ? passText : failText};
        table.setCells(r, Table::PowerColumn + 1, results, 2);
    }
    return outcome;
}

} // namespace druvin
