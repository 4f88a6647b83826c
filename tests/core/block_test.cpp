#include "core/block.h"

#include <gtest/gtest.h>

#include <vector>

using namespace druvin;

namespace {

// A block with every slot empty, to which cases add measurements.
struct BlockFixture : ::testing::Test {
    std::vector<std::uint8_t> block = std::vector<std::uint8_t>(BlockLength, 0);
    Table table;

    void SetUp() override
    {
        for (int k = 0; k < SlotCount; ++k)
            block[static_cast<std::size_t>(6 + 3 * k)] = static_cast<std::uint8_t>(6 + k % 250);
    }
    void put(int slot, std::uint8_t code, std::uint16_t raw) { writeSlot(block.data(), slot, {code, raw}); }
};

} // namespace

TEST_F(BlockFixture, AllSlotsEmptyLeavesOneBlankRowMarkedUnsaved)
{
    table.setCell(3, 1, "x");
    decodeMemoryBlock(block.data(), table, '.');
    EXPECT_EQ(table.rowCount(), 2);
    EXPECT_TRUE(table.isEmpty());
    EXPECT_TRUE(table.unsaved());
}

TEST_F(BlockFixture, RowsAreNumberedBySlotWithGaps)
{
    put(1, 0, 60510);
    put(5, 4, 47860);
    put(9, 5, 65535);
    decodeMemoryBlock(block.data(), table, ',');
    ASSERT_EQ(table.rowCount(), 4);
    const char *expected[3][3] = {{"1", "850", "0"}, {"5", "1550", "-12,65"}, {"9", "1625", ">5"}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(table.cell(c + 1, r + 1), expected[r][c]) << r << "," << c;
    for (int r = 1; r <= 3; ++r)
        for (int c : {0, 4, 5, 6, 10})
            EXPECT_EQ(table.cell(c, r), "");
}

TEST_F(BlockFixture, OnlyTheLastSlot)
{
    put(1000, 2, 59510);
    decodeMemoryBlock(block.data(), table, '.');
    ASSERT_EQ(table.rowCount(), 2);
    EXPECT_EQ(table.cell(1, 1), "1000");
    EXPECT_EQ(table.cell(2, 1), "1310");
    EXPECT_EQ(table.cell(3, 1), "-1");
}

TEST_F(BlockFixture, HeaderBytesHaveNoEffect)
{
    put(3, 1, 33245);
    const auto plain = decodeBlockRows(block.data(), '.');
    for (int i = 0; i < 6; ++i)
        block[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0xA5 + i * 37);
    EXPECT_EQ(decodeBlockRows(block.data(), '.'), plain);
}

TEST_F(BlockFixture, DecodeReplacesEverythingBefore)
{
    for (int i = 0; i < 4; ++i)
        table.addRow();
    table.setCell(8, 5, "hidden");
    put(2, 3, 62345);
    decodeMemoryBlock(block.data(), table, '.');
    ASSERT_EQ(table.rowCount(), 2);
    EXPECT_EQ(table.cell(3, 1), "1.83");
    table.addRow();
    EXPECT_EQ(table.cell(8, 2), "");
}
