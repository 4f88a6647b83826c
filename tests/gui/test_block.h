#pragma once
// A memory block for window tests: records in the given records, the rest empty.
#include <cstdint>
#include <vector>

#include "block.h"

namespace druvin::gui::testing {

struct Slot {
    int number;        // 1..1000
    std::uint8_t code; // wavelength code 0..5
    std::uint16_t raw; // raw power
};

inline std::vector<std::uint8_t> makeBlock(const std::vector<Slot> &records)
{
    std::vector<std::uint8_t> block(BlockLength, 0);
    for (int k = 0; k < SlotCount; ++k)
        block[static_cast<std::size_t>(BlockHeaderLength + 3 * k)] = 0xFF;
    for (const Slot &s : records) {
        const std::size_t at = static_cast<std::size_t>(BlockHeaderLength + 3 * (s.number - 1));
        block[at] = s.code;
        block[at + 1] = static_cast<std::uint8_t>(s.raw & 0xFF);
        block[at + 2] = static_cast<std::uint8_t>(s.raw >> 8);
    }
    return block;
}

} // namespace druvin::gui::testing
