#include "certificate/certificate_pages.h"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "certificate/certificate_facts.h"
#include "certificate/power_chart.h"
#include "core/cp1251.h"
#include "core/numtext.h"
#include "core/report_headers.h"
#include "core/wavelength.h"

namespace druvin {

namespace {

const TextStyle kTitleStyle{16, true, 0.08, 0.08, 0.08};
const TextStyle kTotalStyle{8.5, true, 0, 0, 0};
const TextStyle kFailingStyle{8.5, true, 0.75, 0.08, 0.08};

constexpr double kStripeFill = 0.965;
constexpr double kFailingFill[3] = {1.0, 0.89, 0.89};

// The certificate's own texts.
constexpr const char *kSummaryTitle = "Сводка по длинам волн";
constexpr const char *kChartTitle = "Мощность по записям";
constexpr const char *kRecordsTitle = "Записи";
constexpr const char *kNoRecords = "Записей нет.";
constexpr const char *kNoPowers = "Нет ни одного значения мощности.";
constexpr const char *kNoWavelength = "без длины волны";
constexpr const char *kTotal = "Всего";
constexpr const char *kThresholdOf = "порог ";
constexpr const char *kOtherThreshold = "порог прочих: ";
constexpr const char *kPlainThreshold = "порог: ";
constexpr const char *kFailingLabel = "не прошли (отклонение < 0)";
constexpr const char *kChartX = "№ записи";
constexpr const char *kChartY = "Мощность, dBm";
// Two lines each, so the ten columns fit the page.
constexpr const char *kSummaryHeaders[10] = {"Длина\nволны", "Порог,\ndBm", "Записей",  "Выше\n5 dBm",  "Оценено",
                                             "Прошли",       "Не\nпрошли",  "Мин.,\ndBm", "Средн.,\ndBm", "Макс.,\ndBm"};
constexpr double kSummaryHeaderHeight = 26;
constexpr double kSummaryFirstWidth = 66;
constexpr double kRecordWidths[5] = {62, 86, 112, 112, 0}; // the last takes the rest

std::string utf8(std::string_view cp1251Text)
{
    return cp1251::toUtf8(cp1251Text);
}

// A number a chart can place.
bool isNumber(std::string_view text, char separator)
{
    double value = 0;
    return parseFloat(text, separator, value) && std::isfinite(value);
}

std::string wavelengthLabel(const std::string &cell)
{
    if (cell.empty())
        return kNoWavelength;
    return utf8(cell) + (wavelengthOf(cell) ? kNm : "");
}

void drawSummary(cairo_t *cr, PdfText &text, Flow &flow, const Document &doc)
{
    double widths[10];
    widths[0] = kSummaryFirstWidth;
    for (int c = 1; c < 10; ++c)
        widths[c] = (kWidth - kSummaryFirstWidth) / 9;
    Align aligns[10];
    for (Align &a : aligns)
        a = Align::Right;
    aligns[0] = Align::Left;
    const auto head = [&](double y) { drawHead(cr, text, y, kSummaryHeaderHeight, widths, kSummaryHeaders, 10, aligns); };
    flow.place(kSummaryHeaderHeight, head);

    const char sep = doc.options.decimalSeparator;
    const Thresholds &thresholds = doc.options.thresholds;
    auto line = [&](const std::string &label, const std::string &threshold, const PowerSummary &p, bool total) {
        const std::string cells[10] = {label,
                                       threshold,
                                       std::to_string(p.records),
                                       std::to_string(p.overRange),
                                       std::to_string(p.graded),
                                       std::to_string(p.pass),
                                       std::to_string(p.fail),
                                       p.minDbm ? utf8(p.minText) : kNoValue,
                                       p.meanDbm ? meanText(p, sep) : kNoValue,
                                       p.maxDbm ? utf8(p.maxText) : kNoValue};
        const TextStyle *styles[10];
        for (const TextStyle *&s : styles)
            s = total ? &kTotalStyle : &kCellStyle;
        if (!total && p.fail > 0)
            styles[6] = &kFailingStyle;
        flow.place(
            kRowHeight + (total ? 2 : 0),
            [&](double y) {
                if (total)
                    rule(cr, kSide, y + 0.5, kWidth, 0.5, 0.6);
                drawCells(text, y + (total ? 2 : 0), widths, cells, 10, aligns, styles);
                if (!total)
                    rule(cr, kSide, y + kRowHeight, kWidth, 0.85, 0.4);
            },
            head, kSummaryHeaderHeight);
    };
    for (const WavelengthSummary &w : doc.summary.wavelengths) {
        const std::optional<int> t = thresholds.forWavelength(w.wavelength);
        line(wavelengthLabel(w.wavelength), t ? std::to_string(*t) : kNoValue, w.power, false);
    }
    line(kTotal, "", doc.summary.total, true);
}

PowerChart chartOf(const Document &doc)
{
    const char sep = doc.options.decimalSeparator;
    PowerChart chart;
    chart.decimalSeparator = sep;
    chart.xTitle = kChartX;
    chart.yTitle = kChartY;
    chart.failingLabel = kFailingLabel;
    for (const WavelengthSummary &w : doc.summary.wavelengths)
        chart.series.push_back({wavelengthLabel(w.wavelength)});

    // Records are placed by their numbers when all have one, else in turn.
    bool numbered = true;
    for (const int r : doc.rows)
        numbered = numbered && isNumber(doc.table.cell(Table::NumberColumn, r), '.');
    for (std::size_t i = 0; i < doc.rows.size(); ++i) {
        const RowArena::Cells cells = doc.table.cells(doc.rows[i]);
        double dbm = 0;
        if (!parseFloat(cells[Table::PowerColumn], sep, dbm) || !std::isfinite(dbm))
            continue;
        double record = static_cast<double>(i + 1);
        if (numbered)
            parseFloat(cells[Table::NumberColumn], '.', record);
        const std::size_t found =
            doc.summary.groupOf(cells[Table::WavelengthColumn]).value_or(doc.summary.wavelengths.size());
        double deviation = 0;
        const bool failing = parseFloat(cells[Table::DeviationColumn], sep, deviation) && deviation < 0;
        chart.points.push_back({record, dbm, found, failing});
    }

    const Thresholds &thresholds = doc.options.thresholds;
    bool plainUsed = false;
    for (std::size_t s = 0; s < doc.summary.wavelengths.size(); ++s) {
        const std::string &cell = doc.summary.wavelengths[s].wavelength;
        const std::optional<int> nm = doc.summary.wavelengths[s].nm;
        const bool own = nm && thresholds.perWavelength().count(*nm) > 0;
        if (own) {
            const int t = thresholds.perWavelength().at(*nm);
            chart.thresholds.push_back({static_cast<double>(t), s,
                                        kThresholdOf + wavelengthLabel(cell) + ": " + std::to_string(t) + kDbm});
        } else {
            plainUsed = true;
        }
    }
    if (thresholds.plain() && plainUsed) {
        const bool others = chart.thresholds.size() > 0;
        chart.thresholds.push_back({static_cast<double>(*thresholds.plain()), chart.series.size(),
                                    (others ? kOtherThreshold : kPlainThreshold) + std::to_string(*thresholds.plain()) +
                                        kDbm});
    }
    return chart;
}

void drawRecords(cairo_t *cr, PdfText &text, Flow &flow, const Document &doc)
{
    double widths[5];
    double used = 0;
    for (int c = 0; c < 4; ++c)
        used += widths[c] = kRecordWidths[c];
    widths[4] = kWidth - used;
    const Align aligns[5] = {Align::Right, Align::Right, Align::Right, Align::Right, Align::Left};
    const auto head = [&](double y) { drawHead(cr, text, y, kHeaderHeight, widths, ReportHeaders, 5, aligns); };
    // The header never stands alone at a page's foot.
    if (!flow.fits(kHeaderHeight + 3 * kRowHeight))
        flow.newPage();
    flow.place(kHeaderHeight, head);

    const char sep = doc.options.decimalSeparator;
    std::string cells[5];
    for (std::size_t i = 0; i < doc.rows.size(); ++i) {
        const RowArena::Cells row = doc.table.cells(doc.rows[i]);
        double deviation = 0;
        const bool failing = parseFloat(row[Table::DeviationColumn], sep, deviation) && deviation < 0;
        flow.place(
            kRowHeight,
            [&](double y) {
                if (failing)
                    fillRect(cr, kSide, y, kWidth, kRowHeight, kFailingFill[0], kFailingFill[1], kFailingFill[2]);
                else if (i % 2 == 1)
                    fillRect(cr, kSide, y, kWidth, kRowHeight, kStripeFill, kStripeFill, kStripeFill);
                for (int c = 0; c < 5; ++c)
                    cells[c] = utf8(row[static_cast<std::size_t>(Table::NumberColumn + c)]);
                const TextStyle *styles[5] = {&kCellStyle, &kCellStyle, &kCellStyle, &kCellStyle,
                                              failing ? &kFailingStyle : &kCellStyle};
                drawCells(text, y, widths, cells, 5, aligns, styles);
            },
            head, kHeaderHeight);
    }
}

} // namespace

void drawDocument(cairo_t *cr, PdfText &text, Flow &flow, const Document &doc)
{
    const std::string title = doc.options.title.empty() ? DefaultCertificateTitle : doc.options.title;
    flow.place(30, [&](double y) { text.draw(title, kSide, y, kWidth, Align::Left, kTitleStyle); });
    drawFacts(cr, text, flow, doc);

    sectionTitle(flow, text, kSummaryTitle, kSummaryHeaderHeight + kRowHeight);
    drawSummary(cr, text, flow, doc);

    sectionTitle(flow, text, kChartTitle, kChartHeight);
    const PowerChart chart = chartOf(doc);
    flow.place(kChartHeight, [&](double y) { chart.draw(cr, text, kSide, y, kWidth, kChartHeight, kNoPowers); });

    sectionTitle(flow, text, kRecordsTitle, kHeaderHeight + 3 * kRowHeight);
    if (doc.rows.empty())
        flow.place(14, [&](double y) { text.draw(kNoRecords, kSide, y, kWidth, Align::Left, kValueStyle); });
    else
        drawRecords(cr, text, flow, doc);
    flow.endPage();
}

} // namespace druvin
