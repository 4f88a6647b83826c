#include "grading.h"

#include "numtext.h"

namespace druvin {

GradeOutcome gradeTable(Table &table, std::string_view thresholdText, std::string_view passText,
                        std::string_view failText, char decimalSeparator)
{
    GradeOutcome outcome;
    for (int r = 1; r < table.rowCount(); ++r) {
        const std::string power = table.cell(3, r);
        if (power.empty() || power == ">5")
            continue;
        Extended p;
        int t = 0;
        if (!parseExtended(power, decimalSeparator, p)) {
            outcome = {false, floatError(power), r};
            return outcome;
        }
        if (!parseInt(thresholdText, t)) {
            outcome = {false, intError(thresholdText), r};
            return outcome;
        }
        // The deviation is formed with a 64-bit significand, then rounded to double.
        table.setCell(4, r, formatGeneral(p.minus(t).toDouble(), decimalSeparator));
        table.setCell(5, r, std::string(p.atLeast(t) ? passText : failText));
    }
    return outcome;
}

} // namespace druvin
