#pragma once
// A memory block for window tests: records in the given records, the rest empty.
#include <cstdint>
#include <vector>

#include "core/protocol.h"

namespace druvin::gui::testing {

struct Record {
    int number;        // 1..1000
    std::uint8_t code; // wavelength code 0..5
    std::uint16_t raw; // raw power
};

inline std::vector<std::uint8_t> makeBlock(const std::vector<Record> &records)
{
    std::vector<std::uint8_t> block = emptyBlock();
    for (const Record &s : records)
        writeSlot(block.data(), s.number, {s.code, s.raw});
    return block;
}

} // namespace druvin::gui::testing
