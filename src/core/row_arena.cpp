#include "core/row_arena.h"

#include <algorithm>
#include <cstring>

namespace druvin {

namespace {

// Cell lengths are stored in 7-bit groups, low first; one byte below 128.
std::size_t lengthBytes(std::size_t n)
{
    std::size_t bytes = 1;
    while (n >= 0x80) {
        n >>= 7;
        ++bytes;
    }
    return bytes;
}

char *putLength(char *out, std::size_t n)
{
    while (n >= 0x80) {
        *out++ = static_cast<char>((n & 0x7F) | 0x80);
        n >>= 7;
    }
    *out++ = static_cast<char>(n);
    return out;
}

const char *getLength(const char *in, std::size_t &n)
{
    n = 0;
    int shift = 0;
    for (;;) {
        const auto b = static_cast<unsigned char>(*in++);
        n |= static_cast<std::size_t>(b & 0x7F) << shift;
        if (b < 0x80)
            return in;
        shift += 7;
    }
}

// One cell, its length first.
char *put(char *out, std::string_view text)
{
    out = putLength(out, text.size());
    if (!text.empty())
        std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

std::size_t encodedLength(const RowArena::Cells &cells)
{
    std::size_t total = 0;
    for (std::string_view c : cells)
        total += lengthBytes(c.size()) + c.size();
    return total;
}

char *encode(char *out, const RowArena::Cells &cells)
{
    for (std::string_view c : cells) {
        out = putLength(out, c.size());
        if (!c.empty())
            std::memcpy(out, c.data(), c.size());
        out += c.size();
    }
    return out;
}

} // namespace

std::string_view RowArena::cell(std::size_t row, int col) const
{
    const char *p = bytes_.data() + starts_[row];
    std::size_t n = 0;
    for (int c = 0;; ++c) {
        p = getLength(p, n);
        if (c == col)
            return {p, n};
        p += n;
    }
}

RowArena::Cells RowArena::cells(std::size_t row) const
{
    Cells out;
    const char *p = bytes_.data() + starts_[row];
    for (std::string_view &c : out) {
        std::size_t n = 0;
        p = getLength(p, n);
        c = {p, n};
        p += n;
    }
    return out;
}

std::size_t RowArena::rowLength(std::size_t start) const
{
    const char *first = bytes_.data() + start;
    const char *p = first;
    std::size_t n = 0;
    for (int c = 0; c < Columns; ++c) {
        p = getLength(p, n);
        p += n;
    }
    return static_cast<std::size_t>(p - first);
}

bool RowArena::rowIsBlank(std::size_t row) const
{
    return rowLength(starts_[row]) == Columns;
}

void RowArena::reserve(std::size_t rows, std::size_t bytes)
{
    starts_.reserve(rows);
    bytes_.reserve(bytes);
}

void RowArena::append(const Cells &cells)
{
    const std::size_t length = encodedLength(cells);
    const std::size_t start = bytes_.size();
    if (bytes_.capacity() - start < length) {
        // Growing would move the arena under cells that point into it.
        ByteBuffer encoded(length);
        encode(encoded.data(), cells);
        bytes_.insert(bytes_.end(), encoded.begin(), encoded.end());
    } else {
        bytes_.resize(start + length);
        encode(bytes_.data() + start, cells);
    }
    starts_.push_back(start);
}

void RowArena::appendBlank()
{
    starts_.push_back(bytes_.size());
    bytes_.insert(bytes_.end(), Columns, '\0');
}

void RowArena::set(std::size_t row, int firstCol, const std::string_view *texts, int count)
{
    Cells cells;
    const char *p = bytes_.data() + starts_[row];
    for (int c = 0; c < Columns; ++c) {
        std::size_t n = 0;
        p = getLength(p, n);
        cells[static_cast<std::size_t>(c)] =
            c >= firstCol && c < firstCol + count ? texts[c - firstCol] : std::string_view(p, n);
        p += n;
    }
    const std::size_t old = static_cast<std::size_t>(p - (bytes_.data() + starts_[row]));
    // Encoded aside first: the texts may be views into the arena.
    scratch_.resize(encodedLength(cells));
    encode(scratch_.data(), cells);
    place(row, old, scratch_);
}

// Where cells first .. first + count - 1 of the row at `start` lie: from
// `begin` to `end` bytes into it, and the row's whole length.
struct RowArena::Span {
    std::size_t begin;
    std::size_t end;
    std::size_t length;
};

RowArena::Span RowArena::span(std::size_t start, int first, int count) const
{
    const char *row = bytes_.data() + start;
    const char *p = row;
    Span s{};
    for (int c = 0; c < Columns; ++c) {
        if (c == first)
            s.begin = static_cast<std::size_t>(p - row);
        std::size_t n = 0;
        p = getLength(p, n) + n;
        if (c == first + count - 1)
            s.end = static_cast<std::size_t>(p - row);
    }
    s.length = static_cast<std::size_t>(p - row);
    return s;
}

void RowArena::setMany(const Edits &edits, std::size_t rowBase, int firstCol, int count)
{
    const std::size_t rowCount = edits.rows.size();
    const auto row = [&](std::size_t i) { return edits.rows[i] - rowBase; };
    const auto text = [&](std::size_t i, int c) {
        const std::size_t k = i * static_cast<std::size_t>(count) + static_cast<std::size_t>(c);
        const std::size_t begin = k == 0 ? 0 : edits.ends[k - 1];
        return std::string_view(edits.text).substr(begin, edits.ends[k] - begin);
    };
    const auto encodedSize = [&](std::size_t i) {
        std::size_t n = 0;
        for (int c = 0; c < count; ++c)
            n += lengthBytes(text(i, c).size()) + text(i, c).size();
        return n;
    };
    // Rows whose texts take no more room than the old ones (a regrading) are
    // rewritten where they are, up to the first that needs more.
    std::size_t done = 0;
    for (; done < rowCount; ++done) {
        const std::size_t start = starts_[row(done)];
        const Span s = span(start, firstCol, count);
        if (encodedSize(done) > s.end - s.begin)
            break;
        char *at = bytes_.data() + start;
        char *p = at + s.begin;
        for (int c = 0; c < count; ++c)
            p = put(p, text(done, c));
        std::memmove(p, at + s.end, s.length - s.end);
        garbage_ += static_cast<std::size_t>(at + s.end - p);
    }
    if (done == rowCount) {
        compactIfWasteful();
        return;
    }
    std::size_t added = 0;
    for (std::size_t i = done; i < rowCount; ++i)
        added += encodedSize(i);
    // The others: one pass writes the arena afresh, into the spare buffer.
    scratch_.resize(bytes_.size() + added);
    char *out = scratch_.data();
    std::size_t next = 0;
    for (std::size_t r = 0; r < starts_.size(); ++r) {
        const std::size_t start = starts_[r];
        const char *from = bytes_.data() + start;
        starts_[r] = static_cast<std::size_t>(out - scratch_.data());
        if (next < rowCount && row(next) == r && next++ >= done) {
            const Span s = span(start, firstCol, count);
            std::memcpy(out, from, s.begin);
            out += s.begin;
            for (int c = 0; c < count; ++c)
                out = put(out, text(next - 1, c));
            std::memcpy(out, from + s.end, s.length - s.end);
            out += s.length - s.end;
        } else {
            const std::size_t length = rowLength(start);
            std::memcpy(out, from, length);
            out += length;
        }
    }
    scratch_.resize(static_cast<std::size_t>(out - scratch_.data()));
    bytes_.swap(scratch_);
    garbage_ = 0;
    // The old arena is kept for the next such pass (a file is graded a batch
    // at a time), unless it is large enough to matter.
    constexpr std::size_t KeptSpare = std::size_t{4} << 20;
    if (scratch_.capacity() > KeptSpare)
        ByteBuffer().swap(scratch_);
}

void RowArena::place(std::size_t row, std::size_t old, const ByteBuffer &encoded)
{
    if (encoded.size() <= old) {
        // Fits where the row was: rewritten in place, the rest left unused.
        std::memcpy(bytes_.data() + starts_[row], encoded.data(), encoded.size());
        garbage_ += old - encoded.size();
    } else {
        // Growing the arena copies it anyway: the copy leaves the unused bytes behind.
        if (bytes_.capacity() - bytes_.size() < encoded.size())
            compact(2 * (bytes_.size() - garbage_) + encoded.size());
        garbage_ += old;
        starts_[row] = bytes_.size();
        bytes_.insert(bytes_.end(), encoded.begin(), encoded.end());
    }
    compactIfWasteful();
}

void RowArena::erase(std::size_t row)
{
    garbage_ += rowLength(starts_[row]);
    starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(row));
    compactIfWasteful();
}

void RowArena::move(std::size_t from, std::size_t to)
{
    const auto f = starts_.begin() + static_cast<std::ptrdiff_t>(from);
    const auto t = starts_.begin() + static_cast<std::ptrdiff_t>(to);
    if (from < to)
        std::rotate(f, f + 1, t + 1);
    else if (to < from)
        std::rotate(t, f, f + 1);
}

void RowArena::clear()
{
    bytes_.clear();
    starts_.clear();
    garbage_ = 0;
}

// Rewritten and deleted rows leave their old bytes behind; once they are
// more than half the arena, the live rows are copied into a fresh one.
void RowArena::compactIfWasteful()
{
    if (garbage_ >= 4096 && garbage_ * 2 >= bytes_.size())
        compact(bytes_.size() - garbage_);
}

void RowArena::compact(std::size_t capacity)
{
    ByteBuffer fresh;
    fresh.reserve(capacity);
    for (std::size_t &start : starts_) {
        const std::size_t length = rowLength(start);
        const std::size_t at = fresh.size();
        fresh.insert(fresh.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(start),
                     bytes_.begin() + static_cast<std::ptrdiff_t>(start + length));
        start = at;
    }
    bytes_ = std::move(fresh);
    garbage_ = 0;
}

} // namespace druvin
