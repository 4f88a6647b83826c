#pragma once
// The tester's memory block: 6 header bytes, then 1000 slots of 3 bytes
// (wavelength code, power low byte, power high byte).
#include <cstdint>
#include <string>
#include <vector>

#include "table.h"

namespace druvin {

// The bytes that make the tester send its memory block.
constexpr std::uint8_t DownloadRequestBytes[4] = {128, 50, 77, 32};

constexpr int BlockLength = 3006;
constexpr int BlockHeaderLength = 6;
constexpr int SlotCount = 1000;

// Wavelength text of a code 0..5; empty for an empty-slot code.
const char *wavelengthText(std::uint8_t code);

// Data rows of a block, one per occupied slot, in slot order: columns 1
// (slot number), 2 (wavelength) and 3 (power) filled.
std::vector<Table::Row> decodeBlockRows(const std::uint8_t *block, char decimalSeparator);

// DecodeMemoryBlock: replaces the table's rows with the block's and marks
// the table unsaved (also when every slot is empty).
void decodeMemoryBlock(const std::uint8_t *block, Table &table, char decimalSeparator);

} // namespace druvin
