/*
 * Splits text into lines, reads whole regular files and writes files so that a failure leaves the
 * old content in place. For writing, FileReplacement::create() makes a temporary file beside the
 * target, the data goes to its descriptor, and commit() renames it over the target; if that is not
 * reached, the destructor removes the temporary file. Targets that exist but are neither regular
 * files nor directories are written directly instead.
 */
#include "textfile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace druvin {

LineReader::LineReader(std::string_view data) : data_(data)
{
    // The first 0x1A byte, the DOS end-of-file mark, ends the text; whatever follows it is not
    // read.
    const std::size_t eof = data.find('\x1A');
    end_ = eof == std::string_view::npos ? data.size() : eof;
}

// Returns an empty string at the end as well as for an empty line, so the result alone does not
// tell the two apart.
std::string LineReader::readLine()
{
    std::string line;
    if (pos_ >= end_)
        return line;
    std::size_t lf = data_.find('\n', pos_);
    // The search covers all the data, so a line feed beyond the end mark is cut back to it.
    if (lf == std::string_view::npos || lf > end_)
        lf = end_;
    const std::string_view raw = data_.substr(pos_, lf - pos_);
    if (raw.find('\r') == std::string_view::npos) {
        line.assign(raw);
    } else {
        // A CR ends the line only together with the LF after it; alone it is dropped.
        line.reserve(raw.size());
        for (char c : raw)
            if (c != '\r')
                line += c;
    }
    // Steps over the line feed if there is one. After "a\n" the position is at the end, so a
    // closing line feed yields no extra empty line.
    pos_ = lf < end_ ? lf + 1 : end_;
    return line;
}

namespace {

std::string describe(const std::string &what, const std::string &path, int err)
{
    return what + " \"" + path + "\": " + std::strerror(err);
}

} // namespace

// `out` is emptied first; if a read fails midway it holds the part read so far.
bool readFile(const std::string &path, std::string &out, std::string &error)
{
    out.clear();
    // Without O_NONBLOCK, opening a pipe nobody writes to would wait for good.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = describe("Cannot open", path, errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved first, because close() may overwrite errno.
        const int err = errno;
        ::close(fd);
        error = describe("Cannot read", path, err);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        // Pipes and devices may never end (think of /dev/zero).
        error = S_ISDIR(st.st_mode) ? describe("Cannot read", path, EISDIR)
                                    : "Cannot read \"" + path + "\": not a regular file";
        return false;
    }
    // The size is just a hint for the allocation. The loop below goes on until read() gives 0, so
    // a file that grows or reports size 0 is still read to its end.
    if (st.st_size > 0)
        out.reserve(static_cast<std::size_t>(st.st_size));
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

namespace {

// write() may take less than it was offered: if 4 of 10 bytes go out, the next round offers the
// remaining 6. A call interrupted by a signal is repeated, and `err` is set only on failure.
bool writeAll(int fd, std::string_view data, int &err)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Devices and pipes cannot be replaced by a rename: they are written in place.
bool writeInPlace(const std::string &path, std::string_view data, std::string &error)
{
    // Opening a pipe nobody reads fails at once (ENXIO) rather than waiting for good.
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = describe("Cannot write", path, errno);
        return false;
    }
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // With O_NONBLOCK cleared, a full pipe makes writeAll() wait instead of failing with EAGAIN.
    int err = 0;
    const bool ok = writeAll(fd, data, err);
    // A failed close counts only when the writing went well, so the first error is the one
    // reported.
    if (::close(fd) != 0 && ok)
        err = errno;
    if (!ok || err != 0) {
        error = describe("Cannot write", path, err);
        return false;
    }
    return true;
}

} // namespace

// After a successful commit() there is neither a descriptor nor a temporary name left, and nothing
// is done.
FileReplacement::~FileReplacement()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!tmp_.empty())
        ::unlink(tmp_.c_str());
}

std::string FileReplacement::failure(int err) const
{
    return describe("Cannot write", requested_, err);
}

bool FileReplacement::create(const std::string &requested, std::string &error)
{
    requested_ = requested;
    // Stays as requested when realpath() fails, as it does for a file that does not exist yet.
    target_ = requested;
    struct stat existing {};
    bool exists = false;
    // Replace what a symbolic link points at, not the link itself.
    if (char *real = ::realpath(requested.c_str(), nullptr)) {
        target_ = real;
        std::free(real);
        exists = ::stat(target_.c_str(), &existing) == 0;
    }
    if (exists) {
        if (S_ISDIR(existing.st_mode)) {
            error = failure(EISDIR);
            return false;
        }
        if (!S_ISREG(existing.st_mode)) {
            // Tells writeFileAtomic() that this failure is one where writing in place can be
            // tried.
            special_ = true;
            error = "Cannot write \"" + requested + "\": not a regular file";
            return false;
        }
        // A rename would replace a write-protected file as if it were not:
        // the file must take a write as it is.
        const int probe = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (probe < 0) {
            error = failure(errno);
            return false;
        }
        ::close(probe);
    }
    // The temporary file goes into the target's own directory because rename() cannot cross file
    // systems. "/a/b.txt" gives "/a/.b.txt.XXXXXX", and plain "b.txt" gives "./.b.txt.XXXXXX".
    const std::size_t slash = target_.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target_.substr(0, slash));
    const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    std::string name = dir + "/." + base + ".XXXXXX";
    // mkstemp() writes the name it chose over the X's and creates the file for its owner alone,
    // hence the change of mode below.
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        error = failure(errno);
        return false;
    }
    fd_ = fd;
    // Recorded only once the file exists, so the destructor removes nothing that was not created
    // here.
    tmp_ = name;
    // Keep the permissions an existing file had; new files get the usual mode.
    if (exists) {
        (void)::fchmod(fd_, existing.st_mode & 07777);
    } else {
        // umask() can be read only by setting it, so it is put back at once. A mask of 022 gives
        // new files mode 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        (void)::fchmod(fd_, 0666 & ~mask);
    }
    return true;
}

bool FileReplacement::commit(std::string &error)
{
    // The data is flushed before the rename, lest a crash leave the target's name on a file whose
    // content never reached the disk. EINVAL means the file cannot be synced and is let pass.
    if (::fsync(fd_) != 0 && errno != EINVAL) {
        error = failure(errno);
        return false;
    }
    const int closed = ::close(fd_);
    // Given up even if close() failed, so the destructor does not close the same number again.
    fd_ = -1;
    // A failed close skips the rename, so the target keeps its old content and errno is still that
    // of close().
    if (closed != 0 || ::rename(tmp_.c_str(), target_.c_str()) != 0) {
        error = failure(errno);
        return false;
    }
    tmp_.clear();
    return true;
}

bool writeFileAtomic(const std::string &path, std::string_view data, std::string &error)
{
    FileReplacement file;
    if (!file.create(path, error))
        return file.targetIsSpecial() && writeInPlace(path, data, error);
    // A failure from here on returns with the temporary file still in `file`, whose destructor
    // deletes it.
    int err = 0;
    if (!writeAll(file.fd(), data, err)) {
        error = file.failure(err);
        return false;
    }
    return file.commit(error);
}

} // namespace druvin
