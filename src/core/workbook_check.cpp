#include "core/workbook_check.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <type_traits>
#include <unistd.h>

#include <expat.h>
#include <zip.h>

namespace druvin {

namespace {

constexpr std::string_view kSheetPart = "xl/worksheets/sheet1.xml";
constexpr std::string_view kRowElement = "row";

struct ZipDiscard {
    void operator()(zip_t *zip) const { zip_discard(zip); }
};
struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using Zip = std::unique_ptr<zip_t, ZipDiscard>;
using Parser = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree>;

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

void XMLCALL countRow(void *rows, const XML_Char *name, const XML_Char **)
{
    if (name == kRowElement)
        ++*static_cast<long *>(rows);
}

enum class PartState { Whole, Damaged, CutShort, Failed };

// Reads part `index` to its end, which is where libzip compares it with its
// recorded checksum and size; an XML part goes through the parser on the way,
// one piece at a time, and must be well-formed to its last byte. The sheet's
// rows are counted as the parser meets them.
PartState readPart(zip_t *zip, zip_uint64_t index, bool xml, long *rows, std::string &reason)
{
    Parser parser;
    if (xml) {
        parser.reset(XML_ParserCreate(nullptr));
        if (!parser) {
            reason = std::strerror(ENOMEM);
            return PartState::Failed;
        }
        if (rows) {
            XML_SetUserData(parser.get(), rows);
            XML_SetStartElementHandler(parser.get(), countRow);
        }
    }
    zip_file_t *file = zip_fopen_index(zip, index, 0);
    if (!file)
        return systemFailure(zip_get_error(zip), reason) ? PartState::Failed : PartState::Damaged;
    // Read on past a parse error: damage the checksum shows comes first.
    bool wellFormed = true;
    char piece[1 << 16];
    zip_int64_t n;
    while ((n = zip_fread(file, piece, sizeof piece)) > 0) {
        if (wellFormed && parser)
            wellFormed = XML_Parse(parser.get(), piece, static_cast<int>(n), XML_FALSE) == XML_STATUS_OK;
    }
    if (n < 0) {
        const bool failed = systemFailure(zip_file_get_error(file), reason);
        zip_fclose(file);
        return failed ? PartState::Failed : PartState::Damaged;
    }
    if (zip_fclose(file) != 0)
        return PartState::Damaged;
    if (wellFormed && parser)
        wellFormed = XML_Parse(parser.get(), nullptr, 0, XML_TRUE) == XML_STATUS_OK;
    if (!wellFormed) {
        if (XML_GetErrorCode(parser.get()) == XML_ERROR_NO_MEMORY) {
            reason = std::strerror(ENOMEM);
            return PartState::Failed;
        }
        return PartState::CutShort;
    }
    return PartState::Whole;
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
        const bool sheet = name == kSheetPart;
        long rows = 0;
        switch (readPart(zip.get(), index, xml, sheet ? &rows : nullptr, reason)) {
        case PartState::Whole:
            break;
        case PartState::Damaged:
            reason = broken + ": part " + name + " is damaged";
            return false;
        case PartState::CutShort:
            reason = broken + ": part " + name + " is cut short";
            return false;
        case PartState::Failed:
            return false;
        }
        if (sheet) {
            sawSheet = true;
            if (rows != sheetRows) {
                reason =
                    broken + ": the sheet holds " + std::to_string(rows) + " of " + std::to_string(sheetRows) + " rows";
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
