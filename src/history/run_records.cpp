/*
 * Turns a run's raw block into slot records or into the text of a record file; both start from the
 * block's bytes and read nothing from the database.
 */
#include "history/run_records.h"

#include "core/block.h"
#include "core/numtext.h"
#include "core/protocol.h"
#include "core/records.h"
#include "core/table.h"
#include "core/wavelength.h"

namespace druvin::history {

std::vector<RunRecord> blockRecords(const std::uint8_t *block)
{
    std::vector<RunRecord> records;
    records.reserve(SlotCount);
    for (int number = 1; number <= SlotCount; ++number) {
        const Slot slot = readSlot(block, number);
        // A code outside the wavelength table gives no record, so slot numbers in the result may
        // have gaps.
        if (slot.code >= WavelengthCodeCount)
            continue;
        RunRecord record;
        record.slot = number;
        // A code whose text yields no wavelength still gives a record, with wavelength 0.
        record.wavelengthNm = wavelengthOf(wavelengthText(slot.code)).value_or(0);
        // The decoder's own decision of what is above the range.
        if (powerText(slot.raw, '.') != OverRangeText)
            record.powerHundredths = powerHundredths(slot.raw);
        records.push_back(record);
    }
    return records;
}

std::string runRecordFile(const Run &run)
{
    Table table;
    decodeMemoryBlock(run.block.data(), table, run.decimalSeparator);
    return serializeRecords(table);
}

} // namespace druvin::history
