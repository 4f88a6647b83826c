#pragma once
// The data rows of the measurement table, stored compactly: all rows in one
// byte arena, each row one length-prefixed run of its eleven cells, so a row
// costs little more than its bytes. Rows are reached through an index of
// their starts, so deleting or moving a row shifts one word per row, not
// the cells.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/uninitialized_allocator.h"

namespace druvin {

class RowArena {
public:
    static constexpr int Columns = 11;
    using Cells = std::array<std::string_view, Columns>;

    std::size_t size() const { return starts_.size(); }
    // A view into the arena: valid until the next change of any row.
    std::string_view cell(std::size_t row, int col) const;
    // All cells of one row, as views like cell()'s.
    Cells cells(std::size_t row) const;
    bool rowIsBlank(std::size_t row) const;

    void reserve(std::size_t rows, std::size_t bytes);
    // The cells may be views into this arena.
    void append(const Cells &cells);
    void appendBlank();
    // Replaces cells firstCol .. firstCol + count - 1 of one row.
    void set(std::size_t row, int firstCol, const std::string_view *texts, int count);
    // Rows to rewrite at once, ascending, and their new cells: those of row
    // i one after another in `text`, each ending where `ends` says.
    struct Edits {
        std::vector<std::size_t> rows;
        std::string text;
        std::vector<std::size_t> ends;
    };
    // The same as set() for many rows, edits.rows[i] - rowBase of them: those
    // whose new cells fit are rewritten where they stand, the others in one
    // pass that writes the arena afresh instead of moving each row that grew.
    void setMany(const Edits &edits, std::size_t rowBase, int firstCol, int count);
    void erase(std::size_t row);
    // Moves row `from` to index `to`; the rows in between shift by one.
    void move(std::size_t from, std::size_t to);
    void clear();

private:
    std::size_t rowLength(std::size_t start) const;
    struct Span;
    Span span(std::size_t start, int first, int count) const;
    void place(std::size_t row, std::size_t old, const ByteBuffer &encoded);
    void compactIfWasteful();
    // Copies the live rows, in order, into a fresh arena of that capacity.
    void compact(std::size_t capacity);

    ByteBuffer bytes_;
    std::vector<std::size_t> starts_;
    std::size_t garbage_ = 0; // bytes of rows since rewritten elsewhere or deleted
    ByteBuffer scratch_;
};

} // namespace druvin
