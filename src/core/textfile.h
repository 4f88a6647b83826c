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

// Writes a whole file through a FileReplacement, so a failure never harms
// the previous file. Devices and pipes are written in place.
bool writeFileAtomic(const std::string &path, std::string_view data, std::string &error);

// A file that takes the place of `path` only once its new content is
// complete: the content goes into a temporary file beside the target (with
// the target's permissions), and commit() renames it over the target.
// Destroyed uncommitted, it removes the temporary. A symbolic link's target
// is replaced, not the link; a folder, a device or pipe, and a target that
// could not be written in place (write-protected) are refused by create().
class FileReplacement {
public:
    FileReplacement() = default;
    ~FileReplacement();
    FileReplacement(const FileReplacement &) = delete;
    FileReplacement &operator=(const FileReplacement &) = delete;

    // False with `error` naming the file and the reason.
    bool create(const std::string &path, std::string &error);
    // The target exists and is neither a regular file nor a folder (set by create()).
    bool targetIsSpecial() const { return special_; }
    // The temporary file, open for writing.
    int fd() const { return fd_; }
    const std::string &tempPath() const { return tmp_; }
    // Flushes the temporary to disk and renames it over the target.
    bool commit(std::string &error);
    // The message for a failure of the write itself, naming the target.
    std::string failure(int err) const;

private:
    std::string requested_;
    std::string target_;
    std::string tmp_;
    int fd_ = -1;
    bool special_ = false;
};

} // namespace druvin
