#include "core/block_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file_reading.h"
#include "core/protocol.h"

namespace druvin {

namespace {

constexpr std::size_t kBlockBytes = static_cast<std::size_t>(BlockLength);

std::string holds(const std::string &amount)
{
    return "it holds " + amount + " bytes; a memory block is " + std::to_string(BlockLength) + " bytes";
}

} // namespace

bool readBlock(int fd, std::vector<std::uint8_t> &block, std::string &reason, int &err)
{
    err = 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        err = errno;
        reason = std::strerror(err);
        return false;
    }
    if (S_ISREG(st.st_mode)) {
        // A file's size says at once what reading it to the end would; the
        // files of /proc, which say 0, are no block either.
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        const long long left = static_cast<long long>(st.st_size) - static_cast<long long>(at > 0 ? at : 0);
        if (left != BlockLength) {
            reason = holds(std::to_string(left > 0 ? left : 0));
            return false;
        }
    }
    // One byte more than a block shows an input that is longer, or grew meanwhile.
    std::vector<std::uint8_t> bytes(kBlockBytes + 1);
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            err = errno;
            reason = std::strerror(err);
            return false;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (got != kBlockBytes) {
        reason = holds(got > kBlockBytes ? "more than " + std::to_string(BlockLength) : std::to_string(got));
        return false;
    }
    bytes.resize(got);
    block = std::move(bytes);
    return true;
}

bool readBlockFile(const std::string &path, std::vector<std::uint8_t> &block, std::string &error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error = openFailure(path, errno);
        return false;
    }
    struct stat st {};
    std::string reason;
    int err = 0;
    if (::fstat(fd, &st) != 0)
        reason = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        reason = "not a regular file"; // a pipe or a device may never end
    else
        (void)readBlock(fd, block, reason, err);
    ::close(fd);
    if (!reason.empty()) {
        error = readFailure(path, reason);
        return false;
    }
    return true;
}

} // namespace druvin
