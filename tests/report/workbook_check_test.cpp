// Workbooks damaged the ways a failed write leaves them, built part by part.
#include "report/workbook_check.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <zip.h>

using namespace druvin;

namespace {

struct Part {
    std::string name;
    std::string content;
};

const std::string kSheetName = "xl/worksheets/sheet1.xml";
const std::string kBroken = "the finished workbook is incomplete";

std::string sheetRow(int r)
{
    const std::string n = std::to_string(r);
    return "<row r=\"" + n + "\" ht=\"11.25\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>text " + n +
           "</t></is></c><c r=\"B" + n + "\"><v>" + n + "</v></c></row>";
}

std::string sheet(int rows)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    for (int r = 1; r <= rows; ++r)
        xml += sheetRow(r);
    return xml + "</sheetData></worksheet>";
}

// A sheet of three rows whose second row's tag starts at byte `at`, its
// first cell padded to put it there.
std::string sheetWithRowAt(std::size_t at)
{
    std::string xml = sheet(3);
    const std::size_t second = xml.find("<row r=\"2\"");
    return xml.insert(xml.find("text 1") + 4, at - second, 'x');
}

const std::string kTypes = "<?xml version=\"1.0\"?>\n<Types><Default Extension=\"xml\"/></Types>";

// The zip of `parts`, stored so that a test can find a part's bytes.
std::string zipOf(const std::vector<Part> &parts)
{
    const std::string path = ::testing::TempDir() + "workbook-check-" + std::to_string(::getpid()) + ".zip";
    int err = 0;
    zip_t *zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    EXPECT_NE(zip, nullptr) << err;
    if (!zip)
        return {};
    for (const Part &part : parts) {
        zip_source_t *source = zip_source_buffer(zip, part.content.data(), part.content.size(), 0);
        const zip_int64_t index = zip_file_add(zip, part.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        EXPECT_GE(index, 0) << zip_strerror(zip);
        EXPECT_EQ(zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0), 0);
    }
    EXPECT_EQ(zip_close(zip), 0) << zip_strerror(zip);
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::remove(path.c_str());
    return bytes.str();
}

// Changes the first copy of `from` in `bytes` to `to`, of the same length.
std::function<void(std::string &)> replaced(const std::string &from, const std::string &to)
{
    return [from, to](std::string &bytes) {
        const std::size_t at = bytes.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        bytes.replace(at, from.size(), to);
    };
}

struct Case {
    const char *what;
    std::vector<Part> parts;
    long rows;
    std::function<void(std::string &)> damage; // to the zip's bytes
    std::string reason;                        // empty for a whole workbook
};

} // namespace

TEST(WorkbookCheck, TellsWhatIsWrongWithTheWorkbook)
{
    const Part types{"[Content_Types].xml", kTypes};
    const std::vector<Part> book = {types, {kSheetName, sheet(3)}};
    const std::vector<Case> cases = {
        {"whole", book, 3, nullptr, ""},
        {"a row short", book, 4, nullptr, kBroken + ": the sheet holds 3 of 4 rows"},
        // The pieces the workbook is read in are 64 KiB.
        {"a row's tag across two pieces", {types, {kSheetName, sheetWithRowAt(65536 - 2)}}, 3, nullptr, ""},
        {"no sheet", {types}, 0, nullptr, kBroken + ": it has no sheet"},
        {"a part ending inside its root element",
         {{types.name, kTypes.substr(0, kTypes.size() - 3)}, {kSheetName, sheet(3)}},
         3,
         nullptr,
         kBroken + ": part [Content_Types].xml is cut short"},
        {"a part's bytes changed after its checksum", book, 3, replaced("text 2", "text 9"),
         kBroken + ": part " + kSheetName + " is damaged"},
        {"cut off before its directory", book, 3, [](std::string &bytes) { bytes.resize(bytes.size() / 2); }, kBroken},
        {"not a zip", {}, 0, [](std::string &bytes) { bytes = "PK\x03\x04 no zip"; }, kBroken},
        // A reader going by the local headers would not find the sheet.
        {"a part's local header unlike its directory entry", book, 3, replaced(kSheetName, "xl/worksheets/sheet2.xml"),
         kBroken},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = zipOf(c.parts);
        if (c.damage)
            c.damage(bytes);
        const int fd = ::memfd_create("workbook", MFD_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        std::string reason;
        EXPECT_EQ(checkWorkbook(fd, c.rows, reason), c.reason.empty());
        EXPECT_EQ(reason, c.reason);
        // The caller still writes the workbook through it.
        EXPECT_EQ(::close(fd), 0);
    }
}
