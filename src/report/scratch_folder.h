#pragma once
#include <string>

namespace druvin {

// A private folder for the spreadsheet library's scratch files. The library
// names each scratch file for an instant before unlinking it; a process
// killed in that instant would leave it in the shared temporary folder under
// a name nobody could safely claim. Inside this folder it is ours: the folder
// is locked while in use, and the next report removes folders nobody holds.
class ScratchFolder {
public:
    ScratchFolder() = default;
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    // Makes the folder under $TMPDIR (else /tmp). False with `reason` when
    // it cannot be made; the caller may then go on without one.
    bool create(std::string &reason);
    const std::string &path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
};

} // namespace druvin
