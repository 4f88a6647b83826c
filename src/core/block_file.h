#pragma once
// A memory block kept in a file of its own: exactly one block, nothing more.
#include <cstdint>
#include <string>
#include <vector>

namespace druvin {

// Reads the one block `fd` holds from where it stands (standard input as the
// shell gave it). No more than one byte past a block is read, so an input
// without end (a device, a pipe fed for good) is refused, not read for good.
// False with `reason`: the system's, with `err` its errno, or what the input
// holds instead of a block, with `err` 0.
bool readBlock(int fd, std::vector<std::uint8_t> &block, std::string &reason, int &err);

// Reads the block file `path`. Only a regular file is read, and opening it
// never waits (for a FIFO nobody writes to). False with `error` naming the
// file and the reason.
bool readBlockFile(const std::string &path, std::vector<std::uint8_t> &block, std::string &error);

} // namespace druvin
