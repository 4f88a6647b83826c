#include "cli/standard_streams.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "cli/commands.h"
#include "core/file_replacement.h"

namespace druvin::cli {

namespace {

bool closedAtStart[3] = {false, false, false};

// Why the descriptor cannot be used `wanted` (O_RDONLY or O_WRONLY); empty if it can.
std::string unusable(int fd, int wanted)
{
    if (closedAtStart[fd])
        return "it is closed";
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return std::strerror(errno);
    const int mode = flags & O_ACCMODE;
    if (mode == O_RDWR || mode == wanted)
        return {};
    return wanted == O_RDONLY ? "it is open for writing only" : "it is open for reading only";
}

} // namespace

bool guardStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        closedAtStart[fd] = true;
        // The lower ones are open, so this takes the number closed.
        const int taken = ::open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_NOCTTY);
        if (taken != fd) {
            if (taken >= 0)
                ::close(taken);
            return false;
        }
    }
    return true;
}

void requireStandardInput()
{
    const std::string why = unusable(STDIN_FILENO, O_RDONLY);
    if (!why.empty())
        throw Failure{standardInputFailure(why)};
}

void requireStandardOutput()
{
    const std::string why = unusable(STDOUT_FILENO, O_WRONLY);
    if (!why.empty())
        throw Failure{"Cannot write to standard output: " + why};
}

void writeStandardOutput(std::string_view data)
{
    requireStandardOutput();
    int err = 0;
    if (!writeAll(STDOUT_FILENO, data, err))
        throw Failure{standardOutputFailure(err)};
}

std::string standardInputFailure(const std::string &reason)
{
    return "Cannot read standard input: " + reason;
}

std::string standardInputFailure(int err)
{
    return standardInputFailure(std::string(std::strerror(err)));
}

std::string standardOutputFailure(int err)
{
    return std::string("Cannot write to standard output: ") + std::strerror(err);
}

} // namespace druvin::cli
