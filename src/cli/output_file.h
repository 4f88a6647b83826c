#pragma once
// A file a command writes: a named one takes the place of its target only
// once complete, and is left as it was otherwise; "-" is standard output as
// the shell gave it, written where it stands (appending, or at its offset),
// never reopened, truncated or renamed.
#include <string>
#include <string_view>

#include "core/file_replacement.h"

namespace druvin::cli {

class OutputFile {
public:
    enum class OnStandardOutput {
        Streamed, // each write goes out at once, so a reader sees records as they come
        Held,     // all of it goes out at commit(), or none if the command fails before
    };

    // Standard output is checked at once; a file is opened only by open()
    // or the first write, so that the input's failure to open comes first.
    OutputFile(std::string path, OnStandardOutput mode);

    bool isStandardOutput() const { return path_ == "-"; }
    // Makes sure the output can be written, before the work begins; throws
    // Failure naming the file and the reason. write() and commit() open it
    // if this has not been called.
    void open();
    void write(std::string_view data);
    void commit();
    // The file the content goes to, for a library that writes it itself.
    FileReplacement &replacement();

private:
    bool streamed() const { return isStandardOutput() && mode_ == OnStandardOutput::Streamed; }

    std::string path_;
    OnStandardOutput mode_;
    FileReplacement file_;
    bool opened_ = false;
};

// Refuses (UsageError, before anything is written) an output that would
// replace `other`, a file the command reads or writes besides: the same file
// (device and inode, through any link), or the same path where a file is not
// there yet. "-" as the output is standard output, appended to, never
// replaced; "-" as `other` is standard input as the shell gave it.
void requireDistinct(const std::string &option, const std::string &output, const std::string &other,
                     const std::string &otherRole);

// Refuses (UsageError) an output that would replace the history file
// `history` or the -wal, -shm or -journal SQLite keeps beside it.
void requireNotHistory(const std::string &option, const std::string &output, const std::string &history);

} // namespace druvin::cli
