#pragma once
// A record file read piece by piece: its rows come in batches of whole
// groups of 11 lines, so a file of any length is handled in bounded memory.
// The rows are those parseRecords would give for the whole file.
#include <cstddef>

#include "core/row_arena.h"
#include "core/uninitialized_allocator.h"

namespace druvin {

class RecordReader {
public:
    // Reads from `fd`, which stays the caller's.
    explicit RecordReader(int fd, std::size_t chunkBytes = 1 << 20);

    // Replaces `rows` with the next batch, empty once the file has ended.
    // False on a read error, with `err` the errno.
    bool next(RowArena &rows, int &err);

private:
    bool fill(int &err);

    int fd_;
    std::size_t chunk_;
    ByteBuffer buffer_;       // bytes read and not yet handed out
    std::size_t counted_ = 0; // of them, bytes whose line ends are in lines_
    std::size_t lines_ = 0;
    bool ended_ = false;
};

} // namespace druvin
