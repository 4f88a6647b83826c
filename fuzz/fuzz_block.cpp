// Any 3006 bytes decode without fault into rows within the slot count.
#include "core/block.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::vector<std::uint8_t> block(druvin::BlockLength, 0);
    for (std::size_t i = 0; i < size && i < block.size(); ++i)
        block[i] = data[i];
    druvin::Table table;
    druvin::decodeMemoryBlock(block.data(), table, size % 2 ? ',' : '.');
    if (table.rowCount() < 2 || table.rowCount() > druvin::SlotCount + 1 || !table.unsaved())
        std::abort();
    for (int r = 1; r < table.rowCount(); ++r)
        if (!table.cell(1, r).empty() && (table.cell(2, r).empty() || table.cell(3, r).empty()))
            std::abort();
    return 0;
}
