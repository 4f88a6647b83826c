#include "report/report.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <xlsxwriter.h>

#include "core/c_locale_scope.h"
#include "core/cp1251.h"
#include "core/numtext.h"
#include "report/scratch_folder.h"
#include "report/workbook_check.h"

namespace druvin {

namespace {

constexpr const char *kSheetName = "Отчет";
constexpr const char *kTitle = "Отчет от ";
constexpr double kWidths[5] = {5, 7, 8, 10, 10};
constexpr double kFontSize = 8;
constexpr lxw_row_t kTitleRow = 0;
constexpr lxw_row_t kHeaderRow = 2;

// A spreadsheet cell holds at most this many characters; longer texts are cut
// rather than failing the whole report.
constexpr std::size_t kMaxCellChars = 32767;

// Spreadsheet applications fit a row's height to wrapped text only while it
// is typed, not when they open a file, so the rows carry their heights: one
// line of 8-point text per 11.25 points, up to the largest row height.
constexpr double kLineHeight = 11.25;
constexpr double kMaxRowHeight = 409;

// The library's text for a failure, with the system's reason where it left one.
std::string libraryFailure(lxw_error err, int savedErrno)
{
    std::string reason = lxw_strerror(err);
    if (savedErrno != 0)
        reason += std::string(" (") + std::strerror(savedErrno) + ")";
    return reason;
}

void clipToCellLimit(std::string &utf8)
{
    std::size_t chars = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 && ++chars > kMaxCellChars) {
            utf8.resize(i);
            return;
        }
    }
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Spreadsheet applications read "_xHHHH_" in a text as the character HHHH:
// a text of that shape keeps its look by having its "_" escaped so. A NUL,
// which the library cannot be handed, goes in that form too; the library
// writes the other control characters so itself.
std::string escapedForSheet(const std::string &utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const char ch = utf8[i];
        if (ch == '\0') {
            out += "_x0000_";
        } else if (ch == '_' && i + 6 < utf8.size() && utf8[i + 1] == 'x' && isHex(utf8[i + 2]) && isHex(utf8[i + 3]) &&
                   isHex(utf8[i + 4]) && isHex(utf8[i + 5]) && utf8[i + 6] == '_') {
            out += "_x005F_";
        } else {
            out += ch;
        }
    }
    return out;
}

// Lines a text takes when wrapped in a column `width` digits wide. Glyphs are
// taken a little wider than in common fonts, so that no line is cut off; a
// word wider than the column breaks between characters, as it does on screen.
int wrappedLines(const std::string &utf8, double width, bool bold)
{
    const double glyph = bold ? 0.85 : 0.78;
    const double blank = 0.4;
    // The file stores the width with 0.71 digit of padding; the cell margins take some of it.
    const double room = width + 0.5;
    int lines = 1;
    double x = 0;    // end of the current line
    double word = 0; // the word being read
    auto placeWord = [&] {
        if (word <= 0)
            return;
        if (x > 0 && x + word > room) {
            ++lines;
            x = 0;
        }
        while (word > room) {
            ++lines;
            word -= room;
        }
        x += word;
        word = 0;
    };
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const char ch = utf8[i];
        if ((static_cast<unsigned char>(ch) & 0xC0) == 0x80)
            continue;
        if (ch == ' ' || ch == '\t' || ch == '\n') {
            placeWord();
            if (ch == '\n') {
                ++lines;
                x = 0;
            } else {
                x += blank;
            }
        } else {
            word += glyph;
        }
    }
    placeWord();
    return lines;
}

double rowHeight(int lines)
{
    return std::min(kLineHeight * lines, kMaxRowHeight);
}

// A table text as it goes into its cell: a text that reads as a number
// becomes a number, as if typed into the cell; everything else stays text, so
// nothing is ever taken as a formula.
struct CellValue {
    enum Kind { Blank, Number, Text } kind = Blank;
    double number = 0;
    std::string text; // UTF-8, as the cell shows it
};

CellValue cellValue(std::string_view text, char decimalSeparator)
{
    CellValue cell;
    if (text.empty())
        return cell;
    if (parseFloat(text, decimalSeparator, cell.number) && std::isfinite(cell.number)) {
        cell.kind = CellValue::Number;
        if (cell.number == 0)
            cell.number = 0; // no "-0"
        return cell;
    }
    cell.kind = CellValue::Text;
    cell.text = cp1251::toUtf8(text);
    clipToCellLimit(cell.text);
    return cell;
}

lxw_error writeCell(lxw_worksheet *sheet, lxw_row_t row, lxw_col_t col, const CellValue &cell, lxw_format *format)
{
    switch (cell.kind) {
    case CellValue::Number:
        return worksheet_write_number(sheet, row, col, cell.number, format);
    case CellValue::Text:
        return worksheet_write_string(sheet, row, col, escapedForSheet(cell.text).c_str(), format);
    case CellValue::Blank:
        break;
    }
    return worksheet_write_blank(sheet, row, col, format);
}

lxw_format *makeFormat(lxw_workbook *book, bool bold, bool wrap, bool border)
{
    lxw_format *format = workbook_add_format(book);
    if (!format)
        return nullptr;
    format_set_font_size(format, kFontSize);
    if (bold)
        format_set_bold(format);
    if (wrap)
        format_set_text_wrap(format);
    if (border) {
        format_set_border(format, LXW_BORDER_THIN);
        format_set_border_color(format, LXW_COLOR_BLACK);
    }
    return format;
}

lxw_error writeSheet(lxw_workbook *book, lxw_worksheet *sheet, const Table &table, const ReportOptions &options)
{

    // Rows carry their format for the whole sheet row; each written cell needs
    // it too, since a cell's own format replaces its row's.
    lxw_format *titleRow = makeFormat(book, true, false, false);
    lxw_format *headerRow = makeFormat(book, true, true, false);
    lxw_format *headerCell = makeFormat(book, true, true, true);
    lxw_format *dataRow = makeFormat(book, false, true, false);
    lxw_format *dataCell = makeFormat(book, false, true, true);
    if (!titleRow || !headerRow || !headerCell || !dataRow || !dataCell)
        return LXW_ERROR_MEMORY_MALLOC_FAILED;

    lxw_error err = LXW_NO_ERROR;
    for (lxw_col_t c = 0; c < 5 && !err; ++c)
        err = worksheet_set_column(sheet, c, c, kWidths[c], nullptr);

    // Constant-memory mode flushes each row when the next begins: rows go top
    // to bottom, each with its height known before its first cell.
    if (!err)
        err = worksheet_set_row(sheet, kTitleRow, rowHeight(1), titleRow);
    if (!err) {
        const std::string title = std::string(kTitle) + options.titleDate;
        err = worksheet_write_string(sheet, kTitleRow, 0, title.c_str(), titleRow);
    }

    int headerLines = 1;
    for (int c = 0; c < 5; ++c)
        headerLines = std::max(headerLines, wrappedLines(ReportHeaders[c], kWidths[c], true));
    if (!err)
        err = worksheet_set_row(sheet, kHeaderRow, rowHeight(headerLines), headerRow);
    for (lxw_col_t c = 0; c < 5 && !err; ++c)
        err = worksheet_write_string(sheet, kHeaderRow, c, ReportHeaders[c], headerCell);

    const int rows = table.rowCount();
    for (int i = 1; i < rows && !err; ++i) {
        const auto r = static_cast<lxw_row_t>(kHeaderRow + static_cast<lxw_row_t>(i));
        CellValue cells[5];
        int lines = 1;
        for (int c = 0; c < 5; ++c) {
            cells[c] = cellValue(table.cell(Table::NumberColumn + c, i), options.decimalSeparator);
            // Numbers never wrap.
            if (cells[c].kind == CellValue::Text)
                lines = std::max(lines, wrappedLines(cells[c].text, kWidths[c], false));
        }
        err = worksheet_set_row(sheet, r, rowHeight(lines), dataRow);
        for (lxw_col_t c = 0; c < 5 && !err; ++c)
            err = writeCell(sheet, r, c, cells[c], dataCell);
    }
    return err;
}

} // namespace

bool writeReport(const Table &table, const std::string &path, const ReportOptions &options, std::string &error)
{
    // The workbook is written beside the target and replaces it only when
    // complete, so a failed write never harms an earlier report.
    FileReplacement file;
    return file.create(path, error) && writeReport(table, file, options, error);
}

bool writeReport(const Table &table, FileReplacement &file, const ReportOptions &options, std::string &error)
{
    auto fail = [&](const std::string &reason) {
        error = file.failure(reason);
        return false;
    };
    // A sheet has 1,048,576 rows, three of which the title and header take.
    constexpr int kMaxRecords = LXW_ROW_MAX - static_cast<int>(kHeaderRow) - 1;
    if (table.dataRowCount() > kMaxRecords)
        return fail("a spreadsheet holds at most " + std::to_string(kMaxRecords) + " records, the table has " +
                    std::to_string(table.dataRowCount()));

    const CLocaleScope cNumbers;
    if (!cNumbers.ok())
        return fail(std::strerror(ENOMEM));

    lxw_workbook_options bookOptions{};
    bookOptions.constant_memory = LXW_TRUE;
    // Without a folder of its own the library uses the temporary folder
    // directly, which is only worse after a kill.
    ScratchFolder scratch;
    std::string scratchReason;
    if (scratch.create(scratchReason))
        bookOptions.tmpdir = const_cast<char *>(scratch.path().c_str());
    lxw_workbook *book = workbook_new_opt(file.reopenPath().c_str(), &bookOptions);
    if (!book)
        return fail(lxw_strerror(LXW_ERROR_MEMORY_MALLOC_FAILED));
    // Without its sheet's scratch file (no descriptor left, say) the library
    // cannot close the workbook safely: it is only freed.
    errno = 0;
    lxw_worksheet *sheet = workbook_add_worksheet(book, kSheetName);
    if (!sheet) {
        const int sheetErrno = errno;
        lxw_workbook_free(book);
        return fail(libraryFailure(LXW_ERROR_CREATING_TMPFILE, sheetErrno));
    }
    lxw_error writeErr = LXW_NO_ERROR;
    if (options.created) {
        lxw_doc_properties properties{};
        // The library takes 0 for "not given" and writes the clock's time
        // instead; the second after is the nearest date it writes.
        properties.created = std::max<std::time_t>(*options.created, 1);
        writeErr = workbook_set_properties(book, &properties);
    }
    if (!writeErr)
        writeErr = writeSheet(book, sheet, table, options);
    // Closing also frees the workbook, so it runs on every other path.
    errno = 0;
    const lxw_error closeErr = workbook_close(book);
    if (writeErr)
        return fail(lxw_strerror(writeErr));
    if (closeErr)
        return fail(libraryFailure(closeErr, errno));
    // The title and header rows, then one row per record.
    std::string reason;
    if (!checkWorkbook(file.fd(), 2L + table.dataRowCount(), reason))
        return fail(reason);
    return file.commit(error);
}

} // namespace druvin
