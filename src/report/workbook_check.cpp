#include "report/workbook_check.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <unistd.h>

#include <zip.h>

namespace druvin {

namespace {

constexpr std::string_view kSheetPart = "xl/worksheets/sheet1.xml";
constexpr std::string_view kRowTag = "<row ";

struct ZipDiscard {
    void operator()(zip_t *zip) const { zip_discard(zip); }
};
using Zip = std::unique_ptr<zip_t, ZipDiscard>;

// True with the system's reason when reading the file itself failed; any
// other error libzip reports is in what was written.
bool systemFailure(zip_error_t *error, std::string &reason)
{
    if (zip_error_code_zip(error) == ZIP_ER_MEMORY) {
        reason = std::strerror(ENOMEM);
        return true;
    }
    if (zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) != 0) {
        reason = std::strerror(zip_error_code_system(error));
        return true;
    }
    return false;
}

// What an XML part must show, gathered as it is read. The sheet's rows are
// counted by their start tags, not with an XML parser: expat added almost
// half to the instructions of a whole report of 1,000 rows, which then fell
// short of its goal against openpyxl.
struct PartScan {
    std::string head;  // the first bytes, for the root element's name
    std::string tail;  // the last bytes, for its closing tag
    std::string carry; // the end of the previous piece, for a tag split between pieces
    long rows = 0;

    void take(std::string_view piece)
    {
        if (head.size() < 512)
            head.append(piece.substr(0, 512 - head.size()));
        // Tags across the seam with the last piece (they start in carry),
        // then those within this one; no piece is copied whole.
        rows += count(carry + std::string(piece.substr(0, kRowTag.size() - 1)));
        rows += count(piece);
        keepLast(carry, piece, kRowTag.size() - 1);
        keepLast(tail, piece, 64);
    }

    static long count(std::string_view text)
    {
        long found = 0;
        for (std::size_t at = text.find(kRowTag); at != std::string_view::npos; at = text.find(kRowTag, at + 1))
            ++found;
        return found;
    }

    // `kept` followed by `piece`, cut to its last `length` bytes.
    static void keepLast(std::string &kept, std::string_view piece, std::size_t length)
    {
        if (piece.size() >= length) {
            kept.assign(piece.substr(piece.size() - length));
            return;
        }
        kept.append(piece);
        if (kept.size() > length)
            kept.erase(0, kept.size() - length);
    }

    bool closed() const
    {
        std::size_t at = head.find('<');
        while (at != std::string::npos && (head.compare(at, 2, "<?") == 0 || head.compare(at, 2, "<!") == 0))
            at = head.find('<', at + 1);
        if (at == std::string::npos)
            return false;
        const std::size_t end = head.find_first_of(" \t\r\n/>", at + 1);
        if (end == std::string::npos)
            return false;
        const std::string close = "</" + head.substr(at + 1, end - at - 1) + ">";
        const std::size_t last = tail.find_last_not_of(" \t\r\n");
        return last != std::string::npos && last + 1 >= close.size() &&
               tail.compare(last + 1 - close.size(), close.size(), close) == 0;
    }
};

enum class PartState { Whole, Damaged, Failed };

// Reads part `index` to its end, which is where libzip compares it with its
// recorded checksum and size, one piece at a time into `scan` when given.
PartState readPart(zip_t *zip, zip_uint64_t index, PartScan *scan, std::string &reason)
{
    zip_file_t *file = zip_fopen_index(zip, index, 0);
    if (!file)
        return systemFailure(zip_get_error(zip), reason) ? PartState::Failed : PartState::Damaged;
    char piece[1 << 16];
    zip_int64_t n;
    while ((n = zip_fread(file, piece, sizeof piece)) > 0) {
        if (scan)
            scan->take(std::string_view(piece, static_cast<std::size_t>(n)));
    }
    if (n < 0) {
        const bool failed = systemFailure(zip_file_get_error(file), reason);
        zip_fclose(file);
        return failed ? PartState::Failed : PartState::Damaged;
    }
    return zip_fclose(file) == 0 ? PartState::Whole : PartState::Damaged;
}

} // namespace

bool checkWorkbook(int fd, long sheetRows, std::string &reason)
{
    const std::string broken = "the finished workbook is incomplete";
    // libzip closes the descriptor it reads once it is done: it gets a copy.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        reason = std::strerror(errno);
        return false;
    }
    int openError = 0;
    const Zip zip(zip_fdopen(copy, ZIP_CHECKCONS, &openError));
    if (!zip) {
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        if (!systemFailure(&error, reason))
            reason = broken;
        zip_error_fini(&error);
        ::close(copy);
        return false;
    }
    const zip_int64_t entries = zip_get_num_entries(zip.get(), 0);
    bool sawSheet = false;
    for (zip_int64_t i = 0; i < entries; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char *rawName = zip_get_name(zip.get(), index, ZIP_FL_ENC_RAW);
        if (!rawName) {
            if (!systemFailure(zip_get_error(zip.get()), reason))
                reason = broken;
            return false;
        }
        const std::string name = rawName;
        const bool xml = name.size() > 4 && (name.compare(name.size() - 4, 4, ".xml") == 0 ||
                                             name.compare(name.size() - 5, 5, ".rels") == 0);
        PartScan scan;
        switch (readPart(zip.get(), index, xml ? &scan : nullptr, reason)) {
        case PartState::Whole:
            break;
        case PartState::Damaged:
            reason = broken + ": part " + name + " is damaged";
            return false;
        case PartState::Failed:
            return false;
        }
        if (xml && !scan.closed()) {
            reason = broken + ": part " + name + " is cut short";
            return false;
        }
        if (name == kSheetPart) {
            sawSheet = true;
            if (scan.rows != sheetRows) {
                reason = broken + ": the sheet holds " + std::to_string(scan.rows) + " of " +
                         std::to_string(sheetRows) + " rows";
                return false;
            }
        }
    }
    if (!sawSheet) {
        reason = broken + ": it has no sheet";
        return false;
    }
    return true;
}

} // namespace druvin
