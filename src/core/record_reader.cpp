#include "core/record_reader.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "core/records.h"
#include "core/table.h"

namespace druvin {

RecordReader::RecordReader(int fd, std::size_t chunkBytes) : fd_(fd), chunk_(chunkBytes)
{
}

// Appends one chunk; a Ctrl-Z ends the file where it stands.
bool RecordReader::fill(int &err)
{
    const std::size_t had = buffer_.size();
    buffer_.resize(had + chunk_);
    ssize_t n = 0;
    do
        n = ::read(fd_, buffer_.data() + had, chunk_);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        err = errno;
        buffer_.resize(had);
        return false;
    }
    buffer_.resize(had + static_cast<std::size_t>(n));
    if (n == 0)
        ended_ = true;
    const std::size_t eof = buffer_.find('\x1A', had);
    if (eof != std::string::npos) {
        buffer_.resize(eof);
        ended_ = true;
    }
    return true;
}

bool RecordReader::next(RowArena &rows, int &err)
{
    rows.clear();
    for (;;) {
        if (ended_) {
            parseRecordRows(buffer_, rows);
            buffer_.clear();
            buffer_.shrink_to_fit();
            return true;
        }
        if (!fill(err))
            return false;
        if (ended_)
            continue;
        // Hand out the whole groups of 11 lines read so far; the rest waits
        // for the bytes that complete it.
        std::size_t cut = 0;
        std::size_t pos = 0;
        int lines = 0;
        while (const void *lf = std::memchr(buffer_.data() + pos, '\n', buffer_.size() - pos)) {
            pos = static_cast<std::size_t>(static_cast<const char *>(lf) - buffer_.data()) + 1;
            if (++lines == Table::Columns) {
                lines = 0;
                cut = pos;
            }
        }
        if (cut == 0)
            continue;
        // Room for the rows to be rewritten longer (graded) without moving.
        rows.reserve(0, 2 * cut + Table::Columns);
        parseRecordRows(std::string_view(buffer_).substr(0, cut), rows);
        buffer_.erase(0, cut);
        return true;
    }
}

} // namespace druvin
