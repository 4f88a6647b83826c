#include "core/record_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "core/records.h"
#include "core/table.h"

namespace druvin {

// A chunk no longer than the bound leaves a too long line either unended
// at a chunk's end or ended in the first line end of the next.
RecordReader::RecordReader(int fd, std::size_t chunkBytes, std::size_t maxLine)
    : fd_(fd), chunk_(std::max<std::size_t>(1, std::min(chunkBytes, maxLine))), maxLine_(maxLine)
{
}

// Judges the lines the bytes from `had` on end or begin; lines_ and
// counted_ still stand as they were before those bytes came.
bool RecordReader::withinBound(std::size_t had)
{
    const char *data = buffer_.data();
    const std::size_t size = buffer_.size();
    const void *first = std::memchr(data + had, '\n', size - had);
    const std::size_t firstEnd = first ? static_cast<std::size_t>(static_cast<const char *>(first) - data) : size;
    if (firstEnd - lineStart_ > maxLine_) {
        longLine_ = linesBefore_ + lines_ + 1;
        return false;
    }
    if (first) {
        const void *last = ::memrchr(data + had, '\n', size - had);
        lineStart_ = static_cast<std::size_t>(static_cast<const char *>(last) - data) + 1;
    }
    if (size - lineStart_ > maxLine_) {
        // Every line between the two ends is shorter than a chunk.
        std::size_t lines = lines_;
        for (std::size_t i = counted_; i < size; ++i)
            lines += data[i] == '\n';
        longLine_ = linesBefore_ + lines + 1;
        return false;
    }
    return true;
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
    if (const void *eof = std::memchr(buffer_.data() + had, '\x1A', buffer_.size() - had)) {
        buffer_.resize(static_cast<std::size_t>(static_cast<const char *>(eof) - buffer_.data()));
        ended_ = true;
    }
    return true;
}

bool RecordReader::next(RowArena &rows, int &err)
{
    rows.clear();
    for (;;) {
        if (ended_) {
            parseRecordRows(std::string_view(buffer_.data(), buffer_.size()), rows);
            buffer_.clear();
            buffer_.shrink_to_fit();
            return true;
        }
        const std::size_t had = buffer_.size();
        if (!fill(err))
            return false;
        if (!withinBound(had)) {
            err = 0;
            return false;
        }
        if (ended_)
            continue;
        // Hand out the whole groups of 11 lines read so far; the rest waits
        // for the bytes that complete it. Line ends are counted once, as the
        // bytes come in; the cut then lies a few lines back from the end.
        std::size_t lines = lines_; // counted in locals, which bytes cannot alias
        const char *data = buffer_.data();
        for (std::size_t i = counted_; i < buffer_.size(); ++i)
            lines += data[i] == '\n';
        lines_ = lines;
        counted_ = buffer_.size();
        if (lines_ < static_cast<std::size_t>(Table::Columns))
            continue;
        const std::size_t spare = lines_ % Table::Columns;
        std::size_t cut = buffer_.size();
        for (std::size_t seen = 0;; --cut)
            if (buffer_[cut - 1] == '\n' && seen++ == spare)
                break;
        // A length byte per line end: the bytes hold the rows. Grading
        // writes them afresh into the arena's spare buffer, not at its end.
        rows.reserve(0, cut + Table::Columns);
        parseRecordRows(std::string_view(buffer_.data(), cut), rows);
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(cut));
        counted_ = buffer_.size();
        linesBefore_ += lines_ - spare;
        lines_ = spare;
        lineStart_ -= cut;
        return true;
    }
}

} // namespace druvin
