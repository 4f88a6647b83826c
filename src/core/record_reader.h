#pragma once
// A record file read piece by piece: its rows come in batches of whole
// groups of 11 lines, so a file of any length is handled in bounded memory.
// The rows are those parseRecords would give for the whole file.
#include <cstddef>

#include "core/line_reader.h"
#include "core/row_arena.h"
#include "core/uninitialized_allocator.h"

namespace druvin {

class RecordReader {
public:
    // Reads from `fd`, which stays the caller's.
    explicit RecordReader(int fd, std::size_t chunkBytes = 1 << 16, std::size_t maxLine = MaxLineLength);

    // Replaces `rows` with the next batch, empty once the file has ended.
    // False on a read error, with `err` the errno, or on a line longer than
    // the bound, with `err` 0 and longLine() its number.
    bool next(RowArena &rows, int &err);
    // The number (from 1) of the line found too long; 0 while none is.
    std::size_t longLine() const { return longLine_; }

private:
    bool fill(int &err);
    bool withinBound(std::size_t had);

    int fd_;
    std::size_t chunk_;
    std::size_t maxLine_;
    ByteBuffer buffer_;       // bytes read and not yet handed out
    std::size_t counted_ = 0; // of them, bytes whose line ends are in lines_
    std::size_t lines_ = 0;
    std::size_t lineStart_ = 0;   // where in buffer_ the last line begun starts
    std::size_t linesBefore_ = 0; // lines handed out in earlier batches
    std::size_t longLine_ = 0;
    bool ended_ = false;
};

} // namespace druvin
