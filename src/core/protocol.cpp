#include "core/protocol.h"

#include <algorithm>
#include <iterator>

namespace druvin {

namespace {

const char *const WavelengthTexts[WavelengthCodeCount] = {"850", "1300", "1310", "1490", "1550", "1625"};

// Also named in packaging/udev/70-druvin.rules.
const char *const AcceptedDescriptions[] = {"UB232R", "FT232R USB UART", "MM232R USB MODULE", "FT245R USB FIFO"};

std::size_t slotOffset(int number)
{
    return static_cast<std::size_t>(BlockHeaderLength + SlotLength * (number - 1));
}

} // namespace

const char *wavelengthText(std::uint8_t code)
{
    return code < WavelengthCodeCount ? WavelengthTexts[code] : "";
}

Slot readSlot(const std::uint8_t *block, int number)
{
    const std::uint8_t *at = block + slotOffset(number);
    return {at[0], static_cast<std::uint16_t>(at[2] * 256 + at[1])};
}

void writeSlot(std::uint8_t *block, int number, Slot slot)
{
    std::uint8_t *at = block + slotOffset(number);
    at[0] = slot.code;
    at[1] = static_cast<std::uint8_t>(slot.raw & 0xFF);
    at[2] = static_cast<std::uint8_t>(slot.raw >> 8);
}

std::vector<std::uint8_t> emptyBlock()
{
    std::vector<std::uint8_t> block(BlockLength, 0);
    for (int k = 1; k <= SlotCount; ++k)
        block[slotOffset(k)] = EmptySlotCode;
    return block;
}

bool isTesterDescription(const std::string &description)
{
    return std::any_of(std::begin(AcceptedDescriptions), std::end(AcceptedDescriptions),
                       [&](const char *a) { return description == a; });
}

} // namespace druvin
