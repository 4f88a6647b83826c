#include "certificate/decision_rule.h"

#include "certificate/certificate_pages.h"
#include "core/numtext.h"

namespace druvin {

namespace {

// As grading decides: the power as written against the whole threshold,
// equal passing; the deviation is power less threshold.
constexpr const char *kRule = "Запись проходит, если мощность не ниже порога своей длины волны "
                              "(отклонение\u00A0≥\u00A00). Записи без мощности и выше 5\u00A0dBm («";
constexpr const char *kRuleEnd = "») не оцениваются.";
constexpr const char *kNotGraded = "Записи не оценивались: пороги не заданы.";
// Verdicts a record file brought along: counted as they stand.
constexpr const char *kGradedBefore =
    "Оценки взяты из записей как есть, без порогов: запись проходит, если её отклонение\u00A0≥\u00A00.";
constexpr const char *kEveryWavelength = " для всех длин волн";
constexpr const char *kOtherWavelengths = "прочие: ";

} // namespace

std::string decisionRule(const Thresholds &thresholds, const Summary &summary)
{
    if (thresholds.empty())
        return summary.total.graded > 0 ? kGradedBefore : kNotGraded;
    return std::string(kRule) + OverRangeText + kRuleEnd;
}

std::vector<std::string> thresholdTexts(const Thresholds &thresholds)
{
    std::vector<std::string> texts;
    for (const auto &[nm, threshold] : thresholds.perWavelength())
        texts.push_back(std::to_string(nm) + kNm + ": " + std::to_string(threshold) + kDbm);
    if (thresholds.plain()) {
        const std::string plain = std::to_string(*thresholds.plain()) + kDbm;
        texts.push_back(texts.empty() ? plain + kEveryWavelength : kOtherWavelengths + plain);
    }
    return texts;
}

} // namespace druvin
