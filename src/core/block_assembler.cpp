#include "core/block_assembler.h"

#include <algorithm>

namespace druvin {

void BlockAssembler::reset()
{
    position_ = 0;
    progress_ = 0;
    complete_ = false;
}

std::size_t BlockAssembler::feed(const std::uint8_t *bytes, std::size_t n)
{
    complete_ = false;
    const std::size_t take = std::min(n, static_cast<std::size_t>(BlockLength - position_));
    std::copy(bytes, bytes + take, block_.begin() + position_);
    position_ += static_cast<int>(take);
    progress_ = static_cast<int>(std::min<std::size_t>(BlockLength, static_cast<std::size_t>(progress_) + take));
    if (position_ == BlockLength) {
        position_ = 0;
        complete_ = true;
    }
    return take;
}

} // namespace druvin
