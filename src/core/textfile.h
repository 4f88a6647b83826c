#pragma once
// The line format shared by record and settings files: lines end at LF or
// CR LF, a lone CR is dropped, byte 26 or the physical end ends the file,
// reading past the end yields empty lines. Writing always ends lines in CR LF.
#include <cstddef>
#include <string>
#include <string_view>

namespace druvin {

class LineReader {
public:
    explicit LineReader(std::string_view data);
    // True once the end (physical or Ctrl-Z) has been reached.
    bool atEnd() const { return pos_ >= end_; }
    // Next line without its terminator; empty past the end.
    std::string readLine();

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

// Reads a whole regular file. On failure returns false and sets `error` to a
// message naming the file and the reason.
bool readFile(const std::string &path, std::string &out, std::string &error);

// Writes a whole file through a temporary file beside it that replaces the
// target only once complete, so a failure never harms the previous file.
// A target that could not be written in place (write-protected) is refused.
bool writeFileAtomic(const std::string &path, std::string_view data, std::string &error);

} // namespace druvin
