#include "core/workbook_check.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

namespace druvin {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kEntrySignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::string_view kSheetPart = "xl/worksheets/sheet1.xml";
constexpr std::string_view kRowTag = "<row ";

std::uint32_t le(const std::string &data, std::size_t at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(data[at + static_cast<std::size_t>(i)]);
    return v;
}

bool readAll(int fd, std::string &data, std::string &reason)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    data.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < data.size()) {
        const ssize_t n = ::pread(fd, data.data() + got, data.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            reason = n < 0 ? std::strerror(errno) : "it ended early";
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// What a part's content must show, gathered as it inflates.
struct PartScan {
    std::string head;  // the first bytes, for the root element's name
    std::string tail;  // the last bytes, for its closing tag
    std::string carry; // the end of the previous piece, for a tag split between pieces
    long rows = 0;
    uLong crc = crc32(0, nullptr, 0);
    std::size_t size = 0;

    void take(const char *bytes, std::size_t n)
    {
        crc = crc32(crc, reinterpret_cast<const Bytef *>(bytes), static_cast<uInt>(n));
        size += n;
        if (head.size() < 512)
            head.append(bytes, std::min(n, 512 - head.size()));
        // Tags across the seam with the last piece (they start in carry),
        // then those within this one; no piece is copied whole.
        const std::string_view piece(bytes, n);
        const std::string seam = carry + std::string(piece.substr(0, kRowTag.size() - 1));
        rows += count(seam);
        rows += count(piece);
        keepLast(carry, piece, kRowTag.size() - 1);
        keepLast(tail, piece, 64);
    }

    static std::size_t count(std::string_view text)
    {
        std::size_t found = 0;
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

bool inflatePart(std::string_view packed, int method, PartScan &scan)
{
    if (method == 0) {
        scan.take(packed.data(), packed.size());
        return true;
    }
    if (method != Z_DEFLATED)
        return false;
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return false;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    char out[1 << 15];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef *>(out);
        z.avail_out = sizeof out;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_OK || rc == Z_STREAM_END)
            scan.take(out, sizeof out - z.avail_out);
        if (rc == Z_BUF_ERROR && z.avail_in == 0)
            break;
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

} // namespace

bool checkWorkbook(int fd, long sheetRows, std::string &reason)
{
    std::string data;
    if (!readAll(fd, data, reason))
        return false;
    const std::string broken = "the finished workbook is incomplete";
    if (data.size() < 22) {
        reason = broken;
        return false;
    }
    std::size_t end = data.size() - 22;
    while (le(data, end, 4) != kEndSignature) {
        if (end == 0 || data.size() - end > 22 + 0xFFFF) {
            reason = broken;
            return false;
        }
        --end;
    }
    const std::uint32_t entries = le(data, end + 10, 2);
    std::size_t at = le(data, end + 16, 4);
    bool sawSheet = false;
    for (std::uint32_t i = 0; i < entries; ++i) {
        if (at + 46 > data.size() || le(data, at, 4) != kEntrySignature) {
            reason = broken;
            return false;
        }
        const int method = static_cast<int>(le(data, at + 10, 2));
        const std::uint32_t crc = le(data, at + 16, 4);
        const std::size_t packedSize = le(data, at + 20, 4);
        const std::size_t size = le(data, at + 24, 4);
        const std::size_t nameLength = le(data, at + 28, 2);
        const std::size_t local = le(data, at + 42, 4);
        if (at + 46 + nameLength > data.size() || local + 30 > data.size() || le(data, local, 4) != kLocalSignature) {
            reason = broken;
            return false;
        }
        const std::string name = data.substr(at + 46, nameLength);
        at += 46 + nameLength + le(data, at + 30, 2) + le(data, at + 32, 2);
        const std::size_t start = local + 30 + le(data, local + 26, 2) + le(data, local + 28, 2);
        PartScan scan;
        if (start + packedSize > data.size() ||
            !inflatePart(std::string_view(data).substr(start, packedSize), method, scan) || scan.crc != crc ||
            scan.size != size) {
            reason = broken + ": part " + name + " is damaged";
            return false;
        }
        const bool xml = name.size() > 4 && (name.compare(name.size() - 4, 4, ".xml") == 0 ||
                                             name.compare(name.size() - 5, 5, ".rels") == 0);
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
