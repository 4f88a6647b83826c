#include "block.h"

#include "numtext.h"

namespace druvin {

const char *wavelengthText(std::uint8_t code)
{
    static const char *const texts[] = {"850", "1300", "1310", "1490", "1550", "1625"};
    return code < 6 ? texts[code] : "";
}

std::vector<Table::Row> decodeBlockRows(const std::uint8_t *block, char decimalSeparator)
{
    std::vector<Table::Row> rows;
    rows.reserve(SlotCount);
    for (int k = 0; k < SlotCount; ++k) {
        const std::uint8_t *slot = block + BlockHeaderLength + 3 * k;
        if (slot[0] >= 6)
            continue;
        const auto raw = static_cast<std::uint16_t>(slot[2] * 256 + slot[1]);
        Table::Row row;
        row[1] = std::to_string(k + 1);
        row[2] = wavelengthText(slot[0]);
        row[3] = powerText(raw, decimalSeparator);
        rows.push_back(std::move(row));
    }
    return rows;
}

void decodeMemoryBlock(const std::uint8_t *block, Table &table, char decimalSeparator)
{
    table.assignRows(decodeBlockRows(block, decimalSeparator));
    table.setUnsaved(true);
}

} // namespace druvin
