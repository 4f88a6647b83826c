#include "grading.h"

#include "numtext.h"

#include <cfloat>

namespace druvin {

namespace {

// The deviation is formed in extended precision and then rounded to double,
// which only matters where long double really is the 64-bit-significand format.
double deviation(double power, int threshold)
{
#if LDBL_MANT_DIG == 64
    return static_cast<double>(static_cast<long double>(power) - static_cast<long double>(threshold));
#else
    return power - static_cast<double>(threshold);
#endif
}

} // namespace

GradeOutcome gradeTable(Table &table, std::string_view thresholdText, std::string_view passText,
                        std::string_view failText, char decimalSeparator)
{
    GradeOutcome outcome;
    for (int r = 1; r < table.rowCount(); ++r) {
        const std::string power = table.cell(3, r);
        if (power.empty() || power == ">5")
            continue;
        double p = 0;
        int t = 0;
        if (!parseFloat(power, decimalSeparator, p)) {
            outcome = {false, floatError(power), r};
            return outcome;
        }
        if (!parseInt(thresholdText, t)) {
            outcome = {false, intError(thresholdText), r};
            return outcome;
        }
        table.setCell(4, r, formatGeneral(deviation(p, t), decimalSeparator));
        table.setCell(5, r, std::string(p >= t ? passText : failText));
    }
    return outcome;
}

} // namespace druvin
