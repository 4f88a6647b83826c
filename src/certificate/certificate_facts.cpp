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

// Blanks and control bytes at either end would only push the value down a
// line or leave it looking empty.
std::string shown(const std::string &value)
{
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; };
    std::size_t first = 0;
    std::size_t end = value.size();
    while (first < end && blank(value[first]))
        ++first;
    while (end > first && blank(value[end - 1]))
        --end;
    return first == end ? kNoValue : value.substr(first, end - first);
}

} // namespace

void drawFacts(cairo_t *cr, PdfText &text, Flow &flow, const Document &doc)
{
    const CertificateOptions &o = doc.options;
    std::vector<std::pair<const char *, std::string>> facts;
    if (o.trace) {
        const CertificateTrace &t = *o.trace;
        facts = {
            {kRunLabel, shown(t.runId)},
            {kTesterLabel, shown(t.testerDescription)},
            {kSerialLabel, shown(t.testerSerial)},
            {kStationLabel, shown(t.station)},
            {kOperatorLabel, shown(o.operatorName)},
            {kMeasuredLabel, shown(t.measuredAt)},
            {kReportedLabel, shown(o.dateTime)},
            {kProgramLabel, shown(t.program)},
        };
        // A run needs no file; one named is still worth telling.
        if (!o.sourceName.empty())
            facts.emplace_back(kSourceLabel, o.sourceName);
    } else {
        facts = {
            {kReportedLabel, o.dateTime},
            {kOperatorLabel, shown(o.operatorName)},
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
    const auto label = [&](double y) {
        text.draw(kThresholdsLabel, kSide, y + 0.5, kLabelWidth - kCellPadding, Align::Left, kLabelStyle);
    };
    for (std::size_t first = 0; first < thresholds.size(); first += kThresholdColumns) {
        flow.place(
            kFactHeight,
            [&](double y) {
                if (first == 0)
                    label(y);
                for (std::size_t i = first; i < thresholds.size() && i < first + kThresholdColumns; ++i)
                    text.draw(thresholds[i], kSide + kLabelWidth + static_cast<double>(i - first) * cellWidth, y,
                              cellWidth - kCellPadding, Align::Left, kValueStyle);
            },
            label); // named again beside the first row of a new page
    }
    flow.place(10, [&](double y) { rule(cr, kSide, y + 6, kWidth, 0.6, 0.6); });
}

} // namespace druvin
