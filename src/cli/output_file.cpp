/*
 * Carries a command's output either straight to standard output or into a FileReplacement that
 * commit() completes. Opening is put off and done once: write(), commit() and replacement() each
 * go through open() first. Streamed standard output bypasses the replacement entirely, whereas
 * held output and named files share it. The free functions compare paths, so that a command can
 * refuse an output that is also one of its other files.
 */
#include "cli/output_file.h"

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "cli/commands.h"
#include "cli/standard_streams.h"

namespace druvin::cli {

OutputFile::OutputFile(std::string path, OnStandardOutput mode) : path_(std::move(path)), mode_(mode)
{
    if (isStandardOutput())
        requireStandardOutput();
}

void OutputFile::open()
{
    if (opened_)
        return;
    std::string error;
    if (isStandardOutput()) {
        requireStandardOutput();
        if (!streamed() && !file_.createForDescriptor(STDOUT_FILENO, "to standard output", error))
            throw Failure{error};
    } else if (!file_.create(path_, error)) {
        throw Failure{error};
    }
    // Set only after success, so a call following a failed open tries again.
    opened_ = true;
}

void OutputFile::write(std::string_view data)
{
    open();
    if (streamed()) {
        writeStandardOutput(data);
        return;
    }
    int err = 0;
    if (!writeAll(file_.fd(), data, err))
        throw Failure{file_.failure(err)};
}

void OutputFile::commit()
{
    // Opens even when nothing was written, so that an empty result still produces its file.
    open();
    if (streamed()) {
        // A file's late write error (a full disk, a lost server) shows here.
        struct stat st {};
        // Only a regular file is synced: fsync on a pipe or a terminal fails with EINVAL, which
        // would turn a good run into a failure.
        if (::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode) && ::fsync(STDOUT_FILENO) != 0)
            throw Failure{standardOutputFailure(errno)};
        return;
    }
    std::string error;
    if (!file_.commit(error))
        throw Failure{error};
}

namespace {

// Compares device and inode when either file exists, so links to one file match; if only one
// exists, they differ. Paths are compared only when neither is there.
bool sameFile(const std::string &output, const std::string &other)
{
    struct stat a {};
    struct stat b {};
    const bool outputThere = ::stat(output.c_str(), &a) == 0;
    const bool otherThere = other == "-" ? ::fstat(STDIN_FILENO, &b) == 0 : ::stat(other.c_str(), &b) == 0;
    // A device or a pipe is written through, never replaced.
    if (outputThere || otherThere)
        return outputThere && otherThere && S_ISREG(a.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    // Standard input that cannot be examined has no path to compare.
    if (other == "-")
        return false;
    // Two outputs, neither there yet.
    std::error_code ec;
    // weakly_canonical resolves the part that exists and tidies the rest, so "out.csv" and
    // "./out.csv" match before either is created.
    const std::filesystem::path x = std::filesystem::weakly_canonical(std::filesystem::absolute(output, ec), ec);
    if (ec)
        return false;
    const std::filesystem::path y = std::filesystem::weakly_canonical(std::filesystem::absolute(other, ec), ec);
    return !ec && x == y;
}

} // namespace

void requireDistinct(const std::string &option, const std::string &output, const std::string &other,
                     const std::string &otherRole)
{
    // An empty `other` means there is no such file to protect.
    if (output != "-" && !other.empty() && sameFile(output, other))
        throw UsageError{option + " \"" + output + "\" is " + otherRole + ", which it would replace; write it elsewhere"};
}

// Each companion is checked by its own name, as for "runs.db" and "runs.db-wal", because it is a
// separate file that the first comparison cannot match.
void requireNotHistory(const std::string &option, const std::string &output, const std::string &history)
{
    if (history.empty() || history == "-")
        return;
    requireDistinct(option, output, history, "the history file");
    // SQLite takes a -journal beside it for one to roll back, and removes it.
    for (const char *suffix : {"-wal", "-shm", "-journal"})
        requireDistinct(option, output, history + suffix, std::string("the history file's ") + suffix);
}

// Opens first so that the caller gets a file ready for writing. With streamed standard output
// open() creates none, so this is for held output or a named file.
FileReplacement &OutputFile::replacement()
{
    open();
    return file_;
}

} // namespace druvin::cli
