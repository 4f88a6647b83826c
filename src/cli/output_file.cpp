#include "cli/output_file.h"

#include <cerrno>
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
    open();
    if (streamed()) {
        // A file's late write error (a full disk, a lost server) shows here.
        struct stat st {};
        if (::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode) && ::fsync(STDOUT_FILENO) != 0)
            throw Failure{standardOutputFailure(errno)};
        return;
    }
    std::string error;
    if (!file_.commit(error))
        throw Failure{error};
}

FileReplacement &OutputFile::replacement()
{
    open();
    return file_;
}

} // namespace druvin::cli
