#pragma once
// The line format shared by record and settings files: lines end at LF or
// CR LF, a lone CR is dropped, byte 26 or the physical end ends the file,
// reading past the end yields empty lines. Writing always ends lines in CR LF.
#include <cstddef>
#include <string>
#include <string_view>

namespace druvin {

// No line of a file read is longer than this (its CR counted, its LF not):
// a longer one is refused, as no file of ours holds one, rather than read
// into memory that a stream without line ends (/dev/zero) would exhaust.
constexpr std::size_t MaxLineLength = std::size_t{64} << 20;

class LineReader {
public:
    explicit LineReader(std::string_view data);
    // True once the end (physical or Ctrl-Z) has been reached.
    bool atEnd() const { return pos_ >= end_; }
    // Next line without its terminator; empty past the end.
    std::string readLine();
    // The same without copying: a view into the data, or into `scratch`
    // when lone CRs had to be dropped. Valid until the next call.
    std::string_view nextLine(std::string &scratch);

private:
    std::string_view data_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
};

inline void appendLine(std::string &out, std::string_view line)
{
    out.append(line);
    out.append("\r\n");
}

} // namespace druvin
