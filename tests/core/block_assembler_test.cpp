#include "core/block_assembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/protocol.h"

using namespace druvin;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Distinct bytes, so a block assembled from the wrong offset shows.
Bytes stream(std::size_t n, unsigned seed)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>((i * 37 + i / 256 * 11 + seed) & 0xFF);
    return b;
}

struct Outcome {
    std::vector<Bytes> blocks;
    std::vector<int> progress; // after each feed call
    int position = 0;
};

// Feeds `bytes` in reads of the given sizes (cycled), a reset before the
// read whose index is in `resetsBefore`.
Outcome run(const Bytes &bytes, const std::vector<std::size_t> &reads, const std::vector<std::size_t> &resetsBefore)
{
    BlockAssembler a;
    Outcome out;
    std::size_t at = 0;
    for (std::size_t r = 0; at < bytes.size(); ++r) {
        for (std::size_t reset : resetsBefore)
            if (reset == r)
                a.reset();
        const std::size_t n = std::min(reads[r % reads.size()], bytes.size() - at);
        std::size_t done = 0;
        while (done < n) {
            done += a.feed(bytes.data() + at + done, n - done);
            if (a.blockComplete())
                out.blocks.emplace_back(a.block().begin(), a.block().end());
            out.progress.push_back(a.progress());
        }
        at += n;
    }
    out.position = a.position();
    return out;
}

Bytes slice(const Bytes &b, std::size_t from, std::size_t n)
{
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + n));
}

} // namespace

TEST(BlockAssembler, CutsStreamsIntoBlocksWhateverTheReadSizes)
{
    const std::size_t L = BlockLength;
    struct Case {
        const char *name;
        std::size_t length;
        std::vector<std::size_t> reads;
        std::size_t blocks;
        int position;
    };
    const Case cases[] = {
        {"nothing", 0, {64}, 0, 0},
        {"one byte short", L - 1, {64}, 0, BlockLength - 1},
        {"one block in one read", L, {L}, 1, 0},
        {"one block byte by byte", L, {1}, 1, 0},
        {"two blocks and a bit in one read", 2 * L + 5, {3 * L}, 2, 5},
        {"reads across the block boundary", 2 * L, {1000, 7, 4096}, 2, 0},
        {"ftdi-sized reads", 3 * L + 100, {62, 64, 510}, 3, 100},
    };
    for (const Case &c : cases) {
        const Bytes bytes = stream(c.length, 3);
        const Outcome out = run(bytes, c.reads, {});
        ASSERT_EQ(out.blocks.size(), c.blocks) << c.name;
        for (std::size_t b = 0; b < c.blocks; ++b)
            EXPECT_EQ(out.blocks[b], slice(bytes, b * L, L)) << c.name << " block " << b;
        EXPECT_EQ(out.position, c.position) << c.name;
        // Progress climbs to a block's length and stays there.
        int last = 0;
        for (int p : out.progress) {
            EXPECT_GE(p, last) << c.name;
            EXPECT_LE(p, BlockLength) << c.name;
            last = p;
        }
        EXPECT_EQ(last, static_cast<int>(std::min(c.length, L))) << c.name;
    }
}

TEST(BlockAssembler, ResetStartsTheBlockAtTheNextByte)
{
    const std::size_t L = BlockLength;
    // Reads of 1000 bytes; the reset comes before the second read.
    const Bytes bytes = stream(1000 + L, 9);
    const Outcome out = run(bytes, {1000}, {1});
    ASSERT_EQ(out.blocks.size(), 1u);
    EXPECT_EQ(out.blocks[0], slice(bytes, 1000, L));
    EXPECT_EQ(out.progress.front(), 1000);
    EXPECT_EQ(out.progress[1], 1000);
    EXPECT_EQ(out.position, 0);
}

TEST(BlockAssembler, CompleteOnlyRightAfterTheCompletingFeed)
{
    BlockAssembler a;
    const Bytes bytes = stream(BlockLength + 1, 1);
    EXPECT_EQ(a.feed(bytes.data(), bytes.size()), static_cast<std::size_t>(BlockLength));
    EXPECT_TRUE(a.blockComplete());
    EXPECT_EQ(a.position(), 0);
    EXPECT_EQ(a.feed(bytes.data() + BlockLength, 1), 1u);
    EXPECT_FALSE(a.blockComplete());
    EXPECT_EQ(a.position(), 1);
    EXPECT_EQ(a.progress(), BlockLength);
}
