#pragma once
// Writing files so that a failure never harms the previous content.
#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace druvin {

// Writes all of `data` to `fd`, resuming after interruptions. False with
// `err` the errno on failure.
bool writeAll(int fd, std::string_view data, int &err);

// Writes a whole file through a FileReplacement, so a failure never harms
// the previous file.
bool writeFileAtomic(const std::string &path, std::string_view data, std::string &error);

// Removes the regular files of `dir` whose name (and, if given, state) is
// picked and that no process holds locked: what a killed writer left behind.
void removeUnheldFiles(const std::string &dir, const std::function<bool(const char *)> &picksName,
                       const std::function<bool(const struct stat &)> &picksFile = nullptr);

// A file that takes the place of `path` only once its new content is
// complete. The content goes into a nameless temporary beside the target
// (with the target's permissions), which commit() puts in the target's place;
// destroyed uncommitted, nothing of it remains. A symbolic link's target is
// replaced, not the link. Where nothing can be replaced (a pipe, a terminal,
// a device, or a writable file in a folder that takes no new files), the
// content is gathered in memory and commit() writes it over the target,
// holding a lock on it (flock) against other writers of ours; a reader may
// then see the file half written.
class FileReplacement {
public:
    FileReplacement() = default;
    ~FileReplacement();
    FileReplacement(const FileReplacement &) = delete;
    FileReplacement &operator=(const FileReplacement &) = delete;

    // False with `error` naming the file and the reason.
    bool create(const std::string &path, std::string &error);
    // The same for a descriptor open already (standard output as the shell
    // gave it): commit() writes the content there, where the descriptor
    // stands, never truncating, renaming or closing it. `name` stands for
    // it in messages.
    bool createForDescriptor(int out, const std::string &name, std::string &error);
    // The file the content goes to, open for reading and writing.
    int fd() const { return fd_; }
    // A name under which fd() can be opened again (for libraries that take a name).
    std::string reopenPath() const;
    // Flushes the content to disk and puts it in the target's place.
    bool commit(std::string &error);
    // The message for a failure of the write itself, naming the target.
    std::string failure(int err) const;
    std::string failure(const std::string &reason) const;

private:
    bool openTemporary(const std::string &dir, mode_t mode, int &err);
    // The content gathered in memory, written over the target at commit().
    bool openMemoryFile(std::string &error);
    bool commitInPlace(std::string &error);
    bool commitReplacement(std::string &error);
    // Flushes the folder's entry of the file put in place.
    bool syncFolder(std::string &error) const;

    std::string requested_;
    std::string shown_;  // the target as messages name it
    int out_ = -1;       // the descriptor given to createForDescriptor
    std::string target_; // what the content replaces (a link resolved)
    std::string dir_;    // the target's folder
    std::string named_;  // the temporary's name, while it has one
    int fd_ = -1;
    bool inPlace_ = false;
    bool exists_ = false;
};

} // namespace druvin
