#pragma once
// Decoding the tester's memory block (laid out in protocol.h) into table rows.
#include <cstdint>
#include <string>
#include <vector>

#include "core/protocol.h"
#include "core/table.h"

namespace druvin {

// Data rows of a block, one per occupied slot, in slot order: columns 1
// (slot number), 2 (wavelength) and 3 (power) filled.
std::vector<Table::Row> decodeBlockRows(const std::uint8_t *block, char decimalSeparator);

// DecodeMemoryBlock: replaces the table's rows with the block's and marks
// the table unsaved (also when every slot is empty).
void decodeMemoryBlock(const std::uint8_t *block, Table &table, char decimalSeparator);

} // namespace druvin
