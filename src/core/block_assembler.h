#pragma once
// Gathers the bytes that arrive from the tester into memory blocks. Pure: no
// thread, no device; the receiver feeds it whatever each read brought.
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/protocol.h"

namespace druvin {

class BlockAssembler {
public:
    // Starts a fresh block: the bytes gathered so far and the progress go.
    void reset();
    // Takes bytes up to the end of `n` or up to and including the one that
    // completes a block, whichever comes first; returns how many it took.
    // After a completing feed, block() holds the block until the next feed.
    std::size_t feed(const std::uint8_t *bytes, std::size_t n);
    bool blockComplete() const { return complete_; }
    const std::array<std::uint8_t, BlockLength> &block() const { return block_; }
    // Bytes of the current block gathered so far.
    int position() const { return position_; }
    // Bytes received since the last reset, up to BlockLength.
    int progress() const { return progress_; }

private:
    // The header is kept only for those who save the raw block.
    std::array<std::uint8_t, BlockLength> block_{};
    int position_ = 0;
    int progress_ = 0;
    bool complete_ = false;
};

} // namespace druvin
