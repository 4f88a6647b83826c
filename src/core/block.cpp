#include "core/block.h"

#include "core/numtext.h"

namespace druvin {

std::vector<Table::Row> decodeBlockRows(const std::uint8_t *block, char decimalSeparator)
{
    std::vector<Table::Row> rows;
    rows.reserve(SlotCount);
    for (int k = 0; k < SlotCount; ++k) {
        const Slot slot = readSlot(block, k + 1);
        if (slot.code >= WavelengthCodeCount)
            continue;
        Table::Row row;
        row[Table::NumberColumn] = std::to_string(k + 1);
        row[Table::WavelengthColumn] = wavelengthText(slot.code);
        row[Table::PowerColumn] = powerText(slot.raw, decimalSeparator);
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
