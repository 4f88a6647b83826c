#pragma once
// The tester's side of the wire, as pure functions over bytes: what the
// program sends, how the memory block it gets back is laid out, and which
// USB bridges a tester sits behind. A new tester model starts here.
#include <cstdint>
#include <string>
#include <vector>

namespace druvin {

// The bytes that make the tester send its memory block.
constexpr std::uint8_t DownloadRequestBytes[4] = {128, 50, 77, 32};
constexpr int DownloadRequestLength = sizeof DownloadRequestBytes;

// The memory block: BlockHeaderLength header bytes, then SlotCount slots of
// SlotLength bytes (wavelength code, power low byte, power high byte).
constexpr int BlockHeaderLength = 6;
constexpr int SlotCount = 1000;
constexpr int SlotLength = 3;
constexpr int BlockLength = BlockHeaderLength + SlotCount * SlotLength;
static_assert(BlockLength == 3006);

// A slot's wavelength code; any code from WavelengthCodeCount up marks an
// empty slot.
enum WavelengthCode : std::uint8_t { Nm850, Nm1300, Nm1310, Nm1490, Nm1550, Nm1625, WavelengthCodeCount };
constexpr std::uint8_t EmptySlotCode = 0xFF;

// A raw power reading is PowerOffset + 1000 * dBm.
constexpr int PowerOffset = 60510;

// Wavelength text of a code; empty for an empty-slot code.
const char *wavelengthText(std::uint8_t code);

// One slot as stored: code and raw power of slot `number` (1..SlotCount).
struct Slot {
    std::uint8_t code;
    std::uint16_t raw;
};
Slot readSlot(const std::uint8_t *block, int number);
void writeSlot(std::uint8_t *block, int number, Slot slot);
// A block whose slots are all empty and whose header is zero.
std::vector<std::uint8_t> emptyBlock();

// True for the descriptions of the FTDI bridges a tester sits behind.
bool isTesterDescription(const std::string &description);

} // namespace druvin
