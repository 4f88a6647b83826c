#include "report/scratch_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace druvin {

namespace {

constexpr char kPrefix[] = "druvin-scratch-";
constexpr std::size_t kPrefixLength = sizeof kPrefix - 1;
constexpr std::size_t kNameLength = kPrefixLength + 6; // mkdtemp's XXXXXX

std::string baseFolder()
{
    const char *dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

// Empties a folder of plain files (the library's scratch files) and removes
// it. Needs one descriptor at most, so it works when they are nearly gone.
void removeFolder(int parent, const char *name)
{
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (DIR *d = ::fdopendir(fd)) {
            while (const dirent *e = ::readdir(d)) {
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    (void)::unlinkat(::dirfd(d), e->d_name, 0);
            }
            ::closedir(d);
        } else {
            ::close(fd);
        }
    }
    (void)::unlinkat(parent, name, AT_REMOVEDIR);
}

// A folder nobody holds was left by a report that was killed.
void removeAbandoned(const std::string &base)
{
    DIR *d = ::opendir(base.c_str());
    if (!d)
        return;
    const int parent = ::dirfd(d);
    const uid_t self = ::geteuid();
    while (const dirent *e = ::readdir(d)) {
        if (std::strlen(e->d_name) != kNameLength || std::strncmp(e->d_name, kPrefix, kPrefixLength) != 0)
            continue;
        const int fd = ::openat(parent, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        const bool abandoned = ::fstat(fd, &st) == 0 && st.st_uid == self && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        if (abandoned)
            removeFolder(parent, e->d_name);
    }
    ::closedir(d);
}

} // namespace

ScratchFolder::~ScratchFolder()
{
    if (fd_ < 0)
        return;
    // The lock's descriptor goes first: it may be the only one left.
    ::close(fd_);
    removeFolder(AT_FDCWD, path_.c_str());
}

bool ScratchFolder::create(std::string &reason)
{
    const std::string base = baseFolder();
    removeAbandoned(base);
    std::string name = base + "/" + kPrefix + "XXXXXX";
    if (!::mkdtemp(name.data())) {
        reason = std::strerror(errno);
        return false;
    }
    const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
        reason = std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        (void)::rmdir(name.c_str());
        return false;
    }
    path_ = name;
    fd_ = fd;
    return true;
}

} // namespace druvin
