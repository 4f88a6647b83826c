#include "core/file_replacement.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace druvin {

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

namespace {

// Temporaries are ".druvin-" and six letters: short enough beside a target
// of any legal name length, and recognisable when a killed save left one.
constexpr char kTempPrefix[] = ".druvin-";
constexpr std::size_t kTempPrefixLength = sizeof kTempPrefix - 1;
constexpr std::size_t kTempLength = kTempPrefixLength + 6;

std::string temporaryName()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::random_device device;
    std::string name = kTempPrefix;
    for (std::size_t i = 0; i < 6; ++i)
        name += letters[device() % (sizeof letters - 1)];
    return name;
}

// A live temporary is locked by the process writing it; one nobody holds
// was left by a save that was killed, and goes.
void removeStaleTemporaries(const std::string &dir)
{
    removeUnheldFiles(dir, [](const char *name) {
        return std::strlen(name) == kTempLength && std::strncmp(name, kTempPrefix, kTempPrefixLength) == 0;
    });
}

std::string procPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace

void removeUnheldFiles(const std::string &dir, const std::function<bool(const char *)> &picksName,
                       const std::function<bool(const struct stat &)> &picksFile)
{
    DIR *d = ::opendir(dir.c_str());
    if (!d)
        return;
    const int dfd = ::dirfd(d);
    while (const dirent *e = ::readdir(d)) {
        if (!picksName(e->d_name))
            continue;
        const int fd = ::openat(dfd, e->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (fd < 0)
            continue;
        const auto picks = [&](const struct stat &st) { return !picksFile || picksFile(st); };
        struct stat held {};
        struct stat named {};
        // Judged again once locked: the file under the name must still be the one held.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && picks(held) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dfd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == held.st_ino &&
            named.st_dev == held.st_dev && picks(named))
            (void)::unlinkat(dfd, e->d_name, 0);
        ::close(fd);
    }
    ::closedir(d);
}

FileReplacement::~FileReplacement()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!named_.empty())
        ::unlink(named_.c_str());
}

std::string FileReplacement::failure(int err) const
{
    return failure(std::string(std::strerror(err)));
}

std::string FileReplacement::failure(const std::string &reason) const
{
    return "Cannot write " + shown_ + ": " + reason;
}

std::string FileReplacement::reopenPath() const
{
    return named_.empty() ? procPath(fd_) : named_;
}

bool FileReplacement::openTemporary(const std::string &dir, mode_t mode, int &err)
{
    // A nameless file cannot be left behind by a save killed half way; it is
    // given its name through /proc, so without /proc it cannot be used.
    int fd = -1;
    if (::access("/proc/self/fd", X_OK) == 0) {
        fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            err = errno;
            return false;
        }
    }
    if (fd < 0) {
        // No nameless files here: a named one, locked until done.
        for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
            const std::string name = dir + "/" + temporaryName();
            fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, mode);
            if (fd >= 0)
                named_ = name;
            else if (errno != EEXIST)
                break;
        }
        if (fd < 0) {
            err = errno;
            return false;
        }
    }
    fd_ = fd;
    if (::flock(fd_, LOCK_EX) != 0) {
        err = errno;
        return false;
    }
    return true;
}

bool FileReplacement::openMemoryFile(std::string &error)
{
    inPlace_ = true;
    fd_ = ::memfd_create("druvin", MFD_CLOEXEC);
    if (fd_ < 0) {
        error = failure(errno);
        return false;
    }
    return true;
}

bool FileReplacement::createForDescriptor(int out, const std::string &name, std::string &error)
{
    shown_ = name;
    out_ = out;
    return openMemoryFile(error);
}

bool FileReplacement::create(const std::string &requested, std::string &error)
{
    requested_ = requested;
    shown_ = "\"" + requested + "\"";
    target_ = requested;
    bool special = false; // the target is no regular file
    struct stat st {};
    if (::lstat(requested.c_str(), &st) == 0) {
        exists_ = true;
        if (S_ISLNK(st.st_mode)) {
            if (::stat(requested.c_str(), &st) != 0) {
                if (errno != ENOENT) {
                    error = failure(errno);
                    return false;
                }
                // A link to nothing yet: the file it names is made through it.
                exists_ = false;
                special = true;
            } else if (S_ISREG(st.st_mode)) {
                // Replace what the link points at, not the link itself.
                char *real = ::realpath(requested.c_str(), nullptr);
                if (!real) {
                    error = failure(errno);
                    return false;
                }
                target_ = real;
                std::free(real);
            }
        }
    } else if (errno != ENOENT) {
        error = failure(errno);
        return false;
    }
    if (exists_ && S_ISDIR(st.st_mode)) {
        error = failure(EISDIR);
        return false;
    }
    if (exists_ && !S_ISREG(st.st_mode))
        special = true;
    if (exists_ && !special) {
        // A rename would replace a write-protected file as if it were not:
        // the file must take a write as it is.
        const int probe = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (probe < 0) {
            error = failure(errno);
            return false;
        }
        ::close(probe);
    }
    const std::size_t slash = target_.rfind('/');
    dir_ = slash == std::string::npos ? "." : (slash == 0 ? "/" : target_.substr(0, slash));

    if (!special) {
        removeStaleTemporaries(dir_);
        int err = 0;
        if (openTemporary(dir_, exists_ ? (st.st_mode & 07777) : 0666, err)) {
            // Keep the permissions an existing file had, whatever the umask.
            if (exists_)
                (void)::fchmod(fd_, st.st_mode & 07777);
            return true;
        }
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        if (!named_.empty()) {
            ::unlink(named_.c_str());
            named_.clear();
        }
        // A folder that takes no new files still lets its writable file be
        // written over, as the file itself allows.
        if (!exists_ || (err != EACCES && err != EPERM)) {
            error = failure(err);
            return false;
        }
    }
    return openMemoryFile(error);
}

bool FileReplacement::commitInPlace(std::string &error)
{
    const bool given = out_ >= 0;
    // Opening a pipe nobody reads fails at once (ENXIO) rather than waiting for good.
    const int out = given ? out_
                          : ::open(requested_.c_str(),
                                   O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (exists_ ? 0 : O_CREAT), 0666);
    if (out < 0) {
        error = failure(errno);
        return false;
    }
    if (!given)
        (void)::fcntl(out, F_SETFL, ::fcntl(out, F_GETFL) & ~O_NONBLOCK);
    struct stat st {};
    const bool regular = ::fstat(out, &st) == 0 && S_ISREG(st.st_mode);
    int err = 0;
    // Another writer of ours writing over the same file at once would mix
    // the two contents; the lock goes with the descriptor when it closes.
    if (regular && !given) {
        while (::flock(out, LOCK_EX) != 0 && err == 0)
            if (errno != EINTR)
                err = errno;
    }
    char buf[1 << 16];
    off_t offset = 0;
    while (err == 0) {
        const ssize_t n = ::pread(fd_, buf, sizeof buf, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            err = errno;
            break;
        }
        if (n == 0)
            break;
        if (!writeAll(out, std::string_view(buf, static_cast<std::size_t>(n)), err))
            break;
        offset += n;
    }
    if (err == 0 && regular) {
        // The earlier content is cut off only after the new one is all there;
        // a descriptor given keeps what stood before its offset and after it.
        if ((!given && ::ftruncate(out, offset) != 0) || ::fsync(out) != 0)
            err = errno;
    }
    if (!given && ::close(out) != 0 && err == 0)
        err = errno;
    if (err != 0) {
        error = failure(err);
        return false;
    }
    return true;
}

bool FileReplacement::commitReplacement(std::string &error)
{
    if (::fsync(fd_) != 0 && errno != EINVAL) {
        error = failure(errno);
        return false;
    }
    if (named_.empty()) {
        const std::string self = procPath(fd_);
        if (!exists_) {
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0)
                return syncFolder(error);
            if (errno != EEXIST) {
                error = failure(errno);
                return false;
            }
        }
        // A rename is what replaces a file in one step; it needs a name to rename.
        for (int attempt = 0; named_.empty(); ++attempt) {
            const std::string name = dir_ + "/" + temporaryName();
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                named_ = name;
            else if (errno != EEXIST || attempt == 100) {
                error = failure(errno);
                return false;
            }
        }
    }
    if (::rename(named_.c_str(), target_.c_str()) != 0) {
        error = failure(errno);
        return false;
    }
    named_.clear();
    return syncFolder(error);
}

bool FileReplacement::syncFolder(std::string &error) const
{
    // The new name is on disk only once its folder is: until then a power
    // cut may bring back the earlier file, or none.
    const int dir = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int err = dir < 0 ? errno : 0;
    if (dir >= 0 && ::fsync(dir) != 0 && errno != EINVAL)
        err = errno;
    if (dir >= 0)
        ::close(dir);
    if (err != 0) {
        error = failure("its folder cannot be flushed to disk: " + std::string(std::strerror(err)));
        return false;
    }
    return true;
}

bool FileReplacement::commit(std::string &error)
{
    const bool ok = inPlace_ ? commitInPlace(error) : commitReplacement(error);
    // The lock goes with the descriptor, only now that the file is in place.
    const int closed = ::close(fd_);
    fd_ = -1;
    if (ok && closed != 0) {
        error = failure(errno);
        return false;
    }
    return ok;
}

bool writeFileAtomic(const std::string &path, std::string_view data, std::string &error)
{
    FileReplacement file;
    if (!file.create(path, error))
        return false;
    int err = 0;
    if (!writeAll(file.fd(), data, err)) {
        error = file.failure(err);
        return false;
    }
    return file.commit(error);
}

} // namespace druvin
