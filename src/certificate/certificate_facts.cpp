#include "certificate/certificate_facts.h"

#include <string>
#include <utility>
#include <vector>

#include "certificate/decision_rule.h"

namespace druvin {

namespace {

constexpr const char *kRunLabel = "Прогон";
constexpr const char *kTesterLabel = "Тестер";
constexpr const char *kSerialLabel = "Заводской номер";
constexpr const char *kStationLabel = "Стенд";
constexpr const char *kOperatorLabel = "Оператор";
constexpr const char *kMeasuredLabel = "Время измерения";
constexpr const char *kReportedLabel = "Время отчёта";
constexpr const char *kProgramLabel = "Программа";
constexpr const char *kSourceLabel = "Исходный файл";
constexpr const char *kRecordsLabel = "Записей";
constexpr const char *kRuleLabel = "Правило оценки";
constexpr const char *kThresholdsLabel = "Пороги";

constexpr double kLabelWidth = 100;
constexpr double kFactHeight = 14;
// A longer value ends in an ellipsis rather than push the results away.
constexpr int kFactLines = 3;
constexpr int kThresholdColumns = 3;

std::string orNone(const std::string &value)
{
    return value.empty() ? kNoValue : value;
}

} // namespace

void drawFacts(cairo_t *cr, PdfText &text, Flow &flow, const Document &doc)
{
    const CertificateOptions &o = doc.options;
    std::vector<std::pair<const char *, std::string>> facts;
    if (o.trace) {
        const CertificateTrace &t = *o.trace;
        facts = {
            {kRunLabel, orNone(t.runId)},           {kTesterLabel, orNone(t.testerDescription)},
            {kSerialLabel, orNone(t.testerSerial)}, {kStationLabel, orNone(t.station)},
            {kOperatorLabel, orNone(o.operatorName)}, {kMeasuredLabel, orNone(t.measuredAt)},
            {kReportedLabel, orNone(o.dateTime)},   {kProgramLabel, orNone(t.program)},
        };
        // A run needs no file; one named is still worth telling.
        if (!o.sourceName.empty())
            facts.emplace_back(kSourceLabel, o.sourceName);
    } else {
        facts = {
            {kReportedLabel, o.dateTime},
            {kOperatorLabel, orNone(o.operatorName)},
            {kSourceLabel, o.sourceName},
        };
    }
    facts.emplace_back(kRecordsLabel, std::to_string(doc.summary.total.records));

    facts.emplace_back(kRuleLabel, decisionRule(o.thresholds, doc.summary));

    const double valueWidth = kWidth - kLabelWidth;
    const double line = text.lineHeight(kValueStyle);
    for (const auto &[label, value] : facts) {
        const int lines = text.wrappedLines(value, valueWidth, kFactLines, kValueStyle);
        flow.place(kFactHeight + (lines - 1) * line, [&, label = label, value = &value](double y) {
            text.draw(label, kSide, y + 0.5, kLabelWidth - kCellPadding, Align::Left, kLabelStyle);
            text.drawWrapped(*value, kSide + kLabelWidth, y, valueWidth, kFactLines, kValueStyle);
        });
    }

    // However many, every threshold is listed: in columns, onto more pages.
    const std::vector<std::string> thresholds = thresholdTexts(o.thresholds);
    const double cellWidth = valueWidth / kThresholdColumns;
    for (std::size_t first = 0; first < thresholds.size(); first += kThresholdColumns) {
        flow.place(kFactHeight, [&](double y) {
            if (first == 0)
                text.draw(kThresholdsLabel, kSide, y + 0.5, kLabelWidth - kCellPadding, Align::Left, kLabelStyle);
            for (std::size_t i = first; i < thresholds.size() && i < first + kThresholdColumns; ++i)
                text.draw(thresholds[i], kSide + kLabelWidth + static_cast<double>(i - first) * cellWidth, y,
                          cellWidth - kCellPadding, Align::Left, kValueStyle);
        });
    }
    flow.place(10, [&](double y) { rule(cr, kSide, y + 6, kWidth, 0.6, 0.6); });
}

} // namespace druvin
