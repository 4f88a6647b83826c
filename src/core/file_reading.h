#pragma once
// Reading whole files: regular files only, as a pipe or a device may never
// end, with messages that name the file and the reason.
#include <string>

namespace druvin {

// Opens a regular file for reading (with its size, when asked for). On
// failure returns -1 and sets `error` to a message naming the file and the reason.
int openRegularFile(const std::string &path, std::string &error, long long *size = nullptr);
// The messages for a failed open or read of `path`.
std::string openFailure(const std::string &path, int err);
std::string readFailure(const std::string &path, int err);
std::string readFailure(const std::string &path, const std::string &reason);

// Reads a whole regular file. On failure returns false and sets `error` to a
// message naming the file and the reason.
bool readFile(const std::string &path, std::string &out, std::string &error);

} // namespace druvin
