/*
 * Opens a path, checks through the open descriptor that it is a regular file, then reads it to the
 * end into a string. readFile relies on openRegularFile for the descriptor and a size hint, and
 * closes the descriptor itself. Failures come back as a return value plus a message put together
 * by the describe helpers.
 */
#include "core/file_reading.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace druvin {

namespace {

std::string describe(const std::string &what, const std::string &path, const std::string &reason)
{
    return what + " \"" + path + "\": " + reason;
}

std::string describe(const std::string &what, const std::string &path, int err)
{
    return describe(what, path, std::string(std::strerror(err)));
}

} // namespace

int openRegularFile(const std::string &path, std::string &error, long long *size)
{
    // Without O_NONBLOCK, opening a pipe nobody writes to would wait for good.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = openFailure(path, errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // close may overwrite errno, so the cause is kept first.
        const int err = errno;
        ::close(fd);
        error = describe("Cannot read", path, err);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        // Pipes and devices may never end (think of /dev/zero).
        error = S_ISDIR(st.st_mode) ? readFailure(path, EISDIR) : readFailure(path, "not a regular file");
        return -1;
    }
    if (size)
        *size = static_cast<long long>(st.st_size);
    // The caller owns the descriptor and must close it.
    return fd;
}

std::string openFailure(const std::string &path, int err)
{
    return describe("Cannot open", path, err);
}

std::string readFailure(const std::string &path, const std::string &reason)
{
    return describe("Cannot read", path, reason);
}

std::string readFailure(const std::string &path, int err)
{
    return describe("Cannot read", path, err);
}

bool readFile(const std::string &path, std::string &out, std::string &error)
{
    // Cleared before the open, so a failed open leaves it empty; a read failing later leaves the
    // part already read.
    out.clear();
    long long size = 0;
    const int fd = openRegularFile(path, error, &size);
    if (fd < 0)
        return false;
    // Only a hint that spares reallocations: the loop ends when read returns 0, so a file that
    // grew, or reports size 0, is still read on.
    if (size > 0)
        out.reserve(static_cast<std::size_t>(size));
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            ::close(fd);
            error = describe("Cannot read", path, err);
            return false;
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

} // namespace druvin
