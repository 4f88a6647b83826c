#include "certificate/certificate.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "core/cp1251.h"
#include "core/numtext.h"
#include "certificate/pdf_metadata.h"
#include "certificate/pdf_text.h"
#include "certificate/power_chart.h"
#include "core/report.h"
#include "core/summary.h"
#include "core/wavelength.h"

namespace druvin {

namespace {

// A4 in points, and the margins a printer leaves untouched.
constexpr double kPageWidth = 595.276;
constexpr double kPageHeight = 841.890;
constexpr double kSide = 42;
constexpr double kTop = 42;
constexpr double kBottom = kPageHeight - 56; // the footer goes below
constexpr double kWidth = kPageWidth - 2 * kSide;

constexpr double kRowHeight = 13;
constexpr double kHeaderHeight = 17;
constexpr double kCellPadding = 5;
constexpr double kChartHeight = 250;
constexpr double kGap = 16;

const TextStyle kTitleStyle{16, true, 0.08, 0.08, 0.08};
const TextStyle kSectionStyle{11, true, 0.08, 0.08, 0.08};
const TextStyle kLabelStyle{8.5, false, 0.40, 0.40, 0.40};
const TextStyle kValueStyle{9, false, 0, 0, 0};
const TextStyle kHeadStyle{7.5, true, 0.15, 0.15, 0.15};
const TextStyle kCellStyle{8.5, false, 0, 0, 0};
const TextStyle kTotalStyle{8.5, true, 0, 0, 0};
const TextStyle kFailingStyle{8.5, true, 0.75, 0.08, 0.08};
const TextStyle kFooterStyle{7.5, false, 0.45, 0.45, 0.45};

constexpr double kHeadFill = 0.91;
constexpr double kStripeFill = 0.965;
constexpr double kFailingFill[3] = {1.0, 0.89, 0.89};
constexpr double kRule = 0.55;

// The certificate's own texts.
constexpr const char *kDateLabel = "Дата и время";
constexpr const char *kOperatorLabel = "Оператор";
constexpr const char *kSourceLabel = "Исходный файл";
constexpr const char *kRecordsLabel = "Записей";
constexpr const char *kSummaryTitle = "Сводка по длинам волн";
constexpr const char *kChartTitle = "Мощность по записям";
constexpr const char *kRecordsTitle = "Записи";
constexpr const char *kNoRecords = "Записей нет.";
constexpr const char *kNoPowers = "Нет ни одного значения мощности.";
constexpr const char *kNm = " нм";
constexpr const char *kNoWavelength = "без длины волны";
constexpr const char *kTotal = "Всего";
constexpr const char *kThresholdOf = "порог ";
constexpr const char *kOtherThreshold = "порог прочих: ";
constexpr const char *kPlainThreshold = "порог: ";
constexpr const char *kDbm = " dBm";
constexpr const char *kFailingLabel = "не прошли (отклонение < 0)";
constexpr const char *kChartX = "№ записи";
constexpr const char *kChartY = "Мощность, dBm";
// Two lines each, so the ten columns fit the page.
constexpr const char *kSummaryHeaders[10] = {"Длина\nволны", "Порог,\ndBm", "Записей",  "Выше\n5 dBm",  "Оценено",
                                             "Прошли",       "Не\nпрошли",  "Мин.,\ndBm", "Средн.,\ndBm", "Макс.,\ndBm"};
constexpr double kSummaryHeaderHeight = 26;
constexpr double kSummaryFirstWidth = 66;
constexpr double kRecordWidths[5] = {62, 86, 112, 112, 0}; // the last takes the rest

using Align = PdfText::Align;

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

void fillRect(cairo_t *cr, double x, double y, double w, double h, double r, double g, double b)
{
    cairo_set_source_rgb(cr, r, g, b);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

void rule(cairo_t *cr, double x, double y, double w, double grey, double width)
{
    cairo_set_source_rgb(cr, grey, grey, grey);
    cairo_set_line_width(cr, width);
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + w, y);
    cairo_stroke(cr);
}

// Blocks placed top to bottom, a new page begun where the next does not fit.
// A dry run places them without drawing, to count the pages first.
class Flow {
public:
    Flow(cairo_t *cr, PdfText &text, bool dry, int pages, std::string footer)
        : cr_(cr), text_(text), dry_(dry), pages_(pages), footer_(std::move(footer))
    {
    }
    bool fits(double height) const { return y_ + height <= kBottom; }
    double y() const { return y_; }
    int page() const { return page_; }
    bool dry() const { return dry_; }

    // `draw(top)` unless dry; `header(top)` first on a new page, for a table.
    void place(double height, const std::function<void(double)> &draw,
               const std::function<void(double)> &header = nullptr, double headerHeight = 0)
    {
        if (!fits(height) && y_ > kTop) {
            newPage();
            if (header) {
                if (!dry_)
                    header(y_);
                y_ += headerHeight;
            }
        }
        if (!dry_)
            draw(y_);
        y_ += height;
    }
    void skip(double height) { y_ += height; }
    void newPage()
    {
        endPage();
        ++page_;
        y_ = kTop;
    }
    void endPage()
    {
        if (dry_)
            return;
        rule(cr_, kSide, kBottom + 18, kWidth, 0.7, 0.5);
        const std::string number = std::to_string(page_) + " / " + std::to_string(pages_);
        text_.draw(footer_, kSide, kBottom + 23, kWidth - 80, Align::Left, kFooterStyle);
        text_.draw(number, kSide + kWidth - 80, kBottom + 23, 80, Align::Right, kFooterStyle);
        cairo_show_page(cr_);
    }

private:
    cairo_t *cr_;
    PdfText &text_;
    bool dry_;
    int pages_;
    std::string footer_;
    int page_ = 1;
    double y_ = kTop;
};

struct Document {
    const Table &table;
    const CertificateOptions &options;
    const Summary &summary;
    std::vector<int> rows; // the data rows with anything to show
};

// A header row; a header of two lines has them split by a line feed.
void drawHead(cairo_t *cr, PdfText &text, double y, double height, const double *widths, const char *const *headers,
              int count, const Align *aligns)
{
    fillRect(cr, kSide, y, kWidth, height, kHeadFill, kHeadFill, kHeadFill);
    double x = kSide;
    const double line = text.lineHeight(kHeadStyle);
    for (int c = 0; c < count; ++c) {
        const std::string_view header = headers[c];
        const std::size_t feed = header.find('\n');
        const double w = widths[c] - 2 * kCellPadding;
        if (feed == std::string_view::npos) {
            text.draw(header, x + kCellPadding, y + (height - line) / 2, w, aligns[c], kHeadStyle);
        } else {
            const double top = y + (height - 2 * line) / 2;
            text.draw(header.substr(0, feed), x + kCellPadding, top, w, aligns[c], kHeadStyle);
            text.draw(header.substr(feed + 1), x + kCellPadding, top + line, w, aligns[c], kHeadStyle);
        }
        x += widths[c];
    }
    rule(cr, kSide, y + height, kWidth, 0.5, 0.6);
}

void drawCells(PdfText &text, double y, const double *widths, const std::string *cells, int count,
               const Align *aligns, const TextStyle *const *styles)
{
    double x = kSide;
    const double ty = y + (kRowHeight - text.lineHeight(kCellStyle)) / 2;
    for (int c = 0; c < count; ++c) {
        text.draw(cells[c], x + kCellPadding, ty, widths[c] - 2 * kCellPadding, aligns[c], *styles[c]);
        x += widths[c];
    }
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
                                       p.minDbm ? utf8(p.minText) : "–",
                                       p.meanDbm ? meanText(p, sep) : "–",
                                       p.maxDbm ? utf8(p.maxText) : "–"};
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
        line(wavelengthLabel(w.wavelength), t ? std::to_string(*t) : "–", w.power, false);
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

void drawDocument(cairo_t *cr, PdfText &text, Flow &flow, const Document &doc)
{
    const CertificateOptions &o = doc.options;
    const std::string title = o.title.empty() ? DefaultCertificateTitle : o.title;
    flow.place(30, [&](double y) { text.draw(title, kSide, y, kWidth, Align::Left, kTitleStyle); });
    const std::pair<const char *, std::string> facts[] = {
        {kDateLabel, o.dateTime},
        {kOperatorLabel, o.operatorName.empty() ? "–" : o.operatorName},
        {kSourceLabel, o.sourceName},
        {kRecordsLabel, std::to_string(doc.summary.total.records)},
    };
    for (const auto &[label, value] : facts)
        flow.place(14, [&, label = label, value = value](double y) {
            text.draw(label, kSide, y + 0.5, 100, Align::Left, kLabelStyle);
            text.draw(value, kSide + 100, y, kWidth - 100, Align::Left, kValueStyle);
        });
    flow.place(10, [&](double y) { rule(cr, kSide, y + 6, kWidth, 0.6, 0.6); });

    auto section = [&](const char *name, double keep) {
        if (!flow.fits(kGap + 20 + keep))
            flow.newPage();
        else
            flow.skip(kGap);
        flow.place(20, [&](double y) { text.draw(name, kSide, y, kWidth, Align::Left, kSectionStyle); });
    };
    section(kSummaryTitle, kSummaryHeaderHeight + kRowHeight);
    drawSummary(cr, text, flow, doc);

    section(kChartTitle, kChartHeight);
    const PowerChart chart = chartOf(doc);
    flow.place(kChartHeight, [&](double y) { chart.draw(cr, text, kSide, y, kWidth, kChartHeight, kNoPowers); });

    section(kRecordsTitle, kHeaderHeight + 3 * kRowHeight);
    if (doc.rows.empty())
        flow.place(14, [&](double y) { text.draw(kNoRecords, kSide, y, kWidth, Align::Left, kValueStyle); });
    else
        drawRecords(cr, text, flow, doc);
    flow.endPage();
}

struct Sink {
    int fd;
    int err = 0;
};

cairo_status_t writeToFile(void *closure, const unsigned char *data, unsigned int length)
{
    auto *sink = static_cast<Sink *>(closure);
    if (!writeAll(sink->fd, std::string_view(reinterpret_cast<const char *>(data), length), sink->err))
        return CAIRO_STATUS_WRITE_ERROR;
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

bool writeCertificate(const Table &table, const std::string &path, const CertificateOptions &options,
                      std::string &error)
{
    FileReplacement file;
    return file.create(path, error) && writeCertificate(table, file, options, error);
}

bool writeCertificate(const Table &table, FileReplacement &file, const CertificateOptions &options,
                      std::string &error)
{
    auto fail = [&](const std::string &reason) {
        error = file.failure(reason);
        return false;
    };
    Summary summary;
    GradeOutcome outcome;
    if (!summarize(table, options.decimalSeparator, summary, outcome))
        return fail("row " + std::to_string(outcome.failedRow) + ": " + utf8(outcome.error));
    Document doc{table, options, summary, {}};
    for (int r = 1; r < table.rowCount(); ++r) {
        const RowArena::Cells cells = table.cells(r);
        for (int c = Table::NumberColumn; c <= Table::VerdictColumn; ++c) {
            if (!cells[static_cast<std::size_t>(c)].empty()) {
                doc.rows.push_back(r);
                break;
            }
        }
    }

    Sink sink{file.fd()};
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_pdf_surface_create_for_stream(writeToFile, &sink, kPageWidth, kPageHeight), cairo_surface_destroy);
    auto status = [&](cairo_status_t s) {
        if (sink.err != 0)
            return fail(std::strerror(sink.err));
        return fail(std::string("cannot draw the document: ") + cairo_status_to_string(s));
    };
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return status(cairo_surface_status(surface.get()));
    const std::string title = options.title.empty() ? DefaultCertificateTitle : options.title;
    if (!setPdfMetadata(surface.get(), title, options))
        return fail("the time " + std::to_string(*options.created) + " has no calendar date");

    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), cairo_destroy);
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
        return status(cairo_status(cr.get()));
    {
        PdfText text(cr.get());
        if (!text.ok())
            return fail(std::strerror(ENOMEM));
        const std::string footer = title + (options.sourceName.empty() ? "" : " — " + options.sourceName);
        Flow count(cr.get(), text, true, 0, footer);
        drawDocument(cr.get(), text, count, doc);
        Flow pages(cr.get(), text, false, count.page(), footer);
        drawDocument(cr.get(), text, pages, doc);
    }
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
        return status(cairo_status(cr.get()));
    cr.reset();
    cairo_surface_finish(surface.get());
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return status(cairo_surface_status(surface.get()));
    return file.commit(error);
}

} // namespace druvin
