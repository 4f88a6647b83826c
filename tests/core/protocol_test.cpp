#include "core/protocol.h"

#include <gtest/gtest.h>

using namespace druvin;

TEST(Protocol, SlotsSitAfterTheHeaderLowByteFirst)
{
    struct Case {
        int number;
        Slot slot;
        std::size_t at;
    };
    const Case cases[] = {{1, {Nm850, 0x1234}, 6}, {2, {Nm1625, 60510}, 9}, {SlotCount, {Nm1550, 0xFFFF}, 3003}};
    for (const Case &c : cases) {
        std::vector<std::uint8_t> block = emptyBlock();
        writeSlot(block.data(), c.number, c.slot);
        EXPECT_EQ(block[c.at], c.slot.code) << c.number;
        EXPECT_EQ(block[c.at + 1], c.slot.raw & 0xFF) << c.number;
        EXPECT_EQ(block[c.at + 2], c.slot.raw >> 8) << c.number;
        const Slot back = readSlot(block.data(), c.number);
        EXPECT_EQ(back.code, c.slot.code) << c.number;
        EXPECT_EQ(back.raw, c.slot.raw) << c.number;
        writeSlot(block.data(), c.number, {EmptySlotCode, 0});
        EXPECT_EQ(block, emptyBlock()) << c.number << ": the write touched other bytes";
    }
}

TEST(Protocol, AcceptsExactlyTheTesterBridges)
{
    for (const char *yes : {"UB232R", "FT232R USB UART", "MM232R USB MODULE", "FT245R USB FIFO"})
        EXPECT_TRUE(isTesterDescription(yes)) << yes;
    for (const char *no : {"", "ub232r", "UB232R ", "FT232R USB UAR", "FT2232H", "USB <-> Serial"})
        EXPECT_FALSE(isTesterDescription(no)) << no;
}
