// The simulated tester: what it answers, how the line paces it and its
// built-in memory; and the faults that the tests' driver puts around it.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/block_file.h"
#include "link/backend.h"
#include "support.h"

namespace druvin::link {
namespace {

// Exercises the simulated tester through the fault-injecting driver, then its default memory, the
// loader for block files and the argument that selects the simulation. Tests write request bytes
// through the driver, move a virtual clock forward by hand and check what the receive queue holds,
// so pacing never depends on real time. Faults in the answer are set on the simulator, faults in
// driver calls on the wrapper around it. The fields initialise in declaration order, each built
// from the one before, so their order must stay.
struct Tester {
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<SimDriver> sim = std::make_shared<SimDriver>(testing::patternBlock(), clock);
    std::shared_ptr<testing::FaultyDriver> driver = std::make_shared<testing::FaultyDriver>(sim);
    Handle handle = 0;

    Tester() { EXPECT_EQ(driver->OpenEx("FT232R USB UART", &handle), status::Ok); }

    // ASSERT_EQ needs a void function, and a failure leaves only this helper; the calling test
    // runs on.
    void write(std::vector<std::uint8_t> bytes)
    {
        std::uint32_t written = 0;
        ASSERT_EQ(driver->Write(handle, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written), status::Ok);
    }
    std::uint32_t waiting()
    {
        std::uint32_t n = 0;
        EXPECT_EQ(driver->GetQueueStatus(handle, &n), status::Ok);
        return n;
    }
    // Sizes the buffer from the queue first, so the read asks only for bytes that have already
    // arrived, then trims to the count the driver reports.
    std::vector<std::uint8_t> readAll()
    {
        std::vector<std::uint8_t> out(waiting());
        std::uint32_t got = 0;
        EXPECT_EQ(driver->Read(handle, out.data(), static_cast<std::uint32_t>(out.size()), &got), status::Ok);
        out.resize(got);
        return out;
    }
};

const std::vector<std::uint8_t> Request = {128, 50, 77, 32};

TEST(SimTester, PacesTheBlockInPacketsLikeTheLine)
{
    Tester t;
    t.write(Request);
    // 11.52 bytes a millisecond, handed over 62 at a time, the tail at the end.
    const std::pair<std::int64_t, std::uint32_t> cases[] = {
        {0, 0}, {5381, 0}, {5382, 62}, {10764, 124}, {260000, 2976}, {260894, 2976}, {260938, 3006},
    };
    for (const auto &[us, expected] : cases) {
        // The cases hold absolute times, so only the difference is added; they must stay in
        // ascending order.
        t.clock->advanceMicros(us - t.clock->nowMicros());
        EXPECT_EQ(t.waiting(), expected) << "at " << us << " us";
    }
    EXPECT_EQ(t.readAll(), testing::patternBlock());
}

// What the bridge states as its latency timer must hold: while the tester
// talks, no stretch of that length passes without bytes, and the tail
// comes as soon as the line falls silent.
TEST(SimTester, StatesTheLongestItHoldsBytesBack)
{
    Tester t;
    std::uint8_t latency = 0;
    ASSERT_EQ(t.driver->GetLatencyTimer(t.handle, &latency), status::Ok);
    EXPECT_EQ(latency, SimDriver::PacketMillis);
    t.write({128, 50, 77, 32});
    std::size_t got = 0;
    // Draining the queue on every round makes each size count only the bytes of that one latency
    // interval.
    for (std::int64_t at = 0; got < BlockLength; at += latency) {
        SCOPED_TRACE(at);
        t.clock->advanceMillis(latency);
        const std::size_t more = t.readAll().size();
        EXPECT_GT(more, 0u);
        got += more;
    }
    EXPECT_EQ(got, BlockLength);
    std::uint8_t none = 0;
    // A handle that was never opened is refused and the output keeps its value.
    EXPECT_EQ(t.driver->GetLatencyTimer(t.handle + 1, &none), status::InvalidHandle);
    EXPECT_EQ(none, 0);
}

TEST(SimTester, AnswersOnlyTheWholeRequest)
{
    // Noise around the request is skipped. In the third case the second 128 must count as a new
    // start, or the request after it would be missed. Two requests in a row queue two answers, 2 *
    // 3006 = 6012 bytes.
    const std::pair<std::vector<std::uint8_t>, std::size_t> cases[] = {
        {{128, 50, 77}, 0},
        {{1, 2, 128, 50, 77, 32, 9}, 3006},
        {{128, 128, 50, 77, 32}, 3006},
        {{128, 50, 77, 32, 128, 50, 77, 32}, 6012},
        {{32, 77, 50, 128}, 0},
    };
    for (const auto &[bytes, answered] : cases) {
        Tester t;
        t.write(bytes);
        // A second carries 11520 bytes at the line's rate, enough for even the 6012 byte answer to
        // arrive in full.
        t.clock->advanceMillis(1000);
        EXPECT_EQ(t.waiting(), answered);
    }
}

TEST(SimTester, FaultsShapeTheAnswer)
{
    Tester t;
    // The extra bytes follow the point of the cut, not the full block: 2000 + 4 = 2004.
    t.sim->cutAnswerAfter(2000);
    t.sim->setExtraBytes({1, 2, 3, 4});
    t.write(Request);
    t.clock->advanceMillis(1000);
    auto got = t.readAll();
    ASSERT_EQ(got.size(), 2004u);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 2000, testing::patternBlock().begin()));
    EXPECT_EQ(std::vector<std::uint8_t>(got.end() - 4, got.end()), (std::vector<std::uint8_t>{1, 2, 3, 4}));

    // The queue was drained above, so any byte counted below could only come from this second
    // request.
    t.sim->setAnswering(false);
    t.write(Request);
    t.clock->advanceMillis(1000);
    EXPECT_EQ(t.waiting(), 0u);

    t.driver->setShortWrite(3);
    t.sim->setAnswering(true);
    // Starts at a value no write of four bytes can report, so the 3 must come from the driver. The
    // short write still returns Ok; only the count reveals it.
    std::uint32_t written = 99;
    EXPECT_EQ(t.driver->Write(t.handle, Request.data(), 4, &written), status::Ok);
    EXPECT_EQ(written, 3u);
}

TEST(SimTester, InjectedFailuresLeaveOutputsAndCountDown)
{
    Tester t;
    // Two failures are armed: both leave 77 in place, and the third call gets through to the
    // tester and overwrites it.
    t.driver->failCall(testing::FaultyDriver::Call::GetQueueStatus, status::OtherError, 2);
    std::uint32_t n = 77;
    EXPECT_EQ(t.driver->GetQueueStatus(t.handle, &n), status::OtherError);
    EXPECT_EQ(t.driver->GetQueueStatus(t.handle, &n), status::OtherError);
    EXPECT_EQ(n, 77u);
    EXPECT_EQ(t.driver->GetQueueStatus(t.handle, &n), status::Ok);
    EXPECT_EQ(n, 0u);
}

TEST(SimTester, UnplugLosesTheHandleAndReplugOffersANewOne)
{
    Tester t;
    t.write(Request);
    t.driver->unplug();
    std::uint32_t n = 0;
    // Starts at -1 so that the 0 below proves the list call wrote its result.
    std::int32_t count = -1;
    EXPECT_EQ(t.driver->GetQueueStatus(t.handle, &n), status::IoError);
    EXPECT_EQ(t.driver->ListDevices(&count), status::Ok);
    EXPECT_EQ(count, 0);
    Handle again = 0;
    EXPECT_EQ(t.driver->OpenEx("FT232R USB UART", &again), status::DeviceNotFound);

    t.driver->replug();
    // Plugging in again does not revive the old handle: queries on it still fail, yet it can be
    // closed.
    EXPECT_EQ(t.driver->GetQueueStatus(t.handle, &n), status::IoError);
    EXPECT_EQ(t.driver->Close(t.handle), status::Ok);
    ASSERT_EQ(t.driver->OpenEx("FT232R USB UART", &again), status::Ok);
    EXPECT_NE(again, t.handle);
    EXPECT_EQ(t.driver->GetQueueStatus(again, &n), status::Ok);
    EXPECT_EQ(n, 0u);
}

TEST(SimTester, DevicesAndDescriptionFailures)
{
    auto tester = std::make_shared<SimDriver>(testing::patternBlock(), std::make_shared<VirtualClock>());
    tester->setDevices({"Other", "UB232R", "UB232R"});
    testing::FaultyDriver sim(tester);
    // Only index 1 fails; the count still includes it and index 2 stays readable.
    sim.failDescriptionAt(1, status::DeviceNotFound);
    std::int32_t count = 0;
    ASSERT_EQ(sim.ListDevices(&count), status::Ok);
    EXPECT_EQ(count, 3);
    char text[MaxDescriptionBytes];
    EXPECT_EQ(sim.ListDevices(1, text, sizeof text), status::DeviceNotFound);
    ASSERT_EQ(sim.ListDevices(2, text, sizeof text), status::Ok);
    EXPECT_STREQ(text, "UB232R");
    // Open takes the first device with the description, busy or not.
    Handle a = 0, b = 0;
    EXPECT_EQ(sim.OpenEx("UB232R", &a), status::Ok);
    EXPECT_EQ(sim.OpenEx("UB232R", &b), status::DeviceNotOpened);
    EXPECT_EQ(sim.Close(a), status::Ok);
    EXPECT_EQ(sim.OpenEx("UB232R", &b), status::Ok);
}

TEST(SimTester, DefaultMemoryLooksLikeABenchSession)
{
    const auto block = defaultSimBlock();
    ASSERT_EQ(block.size(), static_cast<std::size_t>(BlockLength));
    // Two calls must give the same bytes, so the default memory may not depend on time or chance.
    EXPECT_EQ(block, defaultSimBlock());
    int records = 0, overRange = 0, emptyBetween = 0;
    std::size_t lastUsed = 0;
    std::set<int> codes;
    for (std::size_t k = 0; k < static_cast<std::size_t>(SlotCount); ++k) {
        // Slots follow a 6 byte header, three bytes each: code, low byte, high byte. Slot 2
        // therefore has its code at 12 and its value at 13 and 14. Codes above 5 mark an empty
        // slot.
        const std::uint8_t code = block[6 + 3 * k];
        if (code > 5)
            continue;
        ++records;
        lastUsed = k;
        codes.insert(code);
        // The value is little-endian: 255 * 256 + 236 = 65516 is the lowest one counted as over
        // range.
        if (block[8 + 3 * k] * 256 + block[7 + 3 * k] >= 65516)
            ++overRange;
    }
    // Stops at the last used slot, so the empty tail does not pass for gaps between records.
    for (std::size_t k = 0; k < lastUsed; ++k)
        emptyBetween += block[6 + 3 * k] > 5;
    EXPECT_GE(records, 200);
    EXPECT_LT(records, SlotCount);
    EXPECT_EQ(codes.size(), 6u);
    EXPECT_GE(overRange, 2);
    EXPECT_GE(emptyBetween, 2);
}

class BlockFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test's name in the path keeps the fixtures of different tests apart.
        dir_ = std::filesystem::temp_directory_path() /
               ("druvin-block-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string file(const std::string &name, std::size_t size)
    {
        const auto path = (dir_ / name).string();
        // The temporary stream closes at the end of the statement, so the file is complete before
        // its path is returned.
        std::ofstream(path, std::ios::binary) << std::string(size, '\x06');
        return path;
    }
    std::string fifo(const std::string &name) const
    {
        const std::string path = (dir_ / name).string();
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        return path;
    }
    std::filesystem::path dir_;
};

TEST_F(BlockFile, ReadsExactlyOneBlock)
{
    std::vector<std::uint8_t> block;
    std::string error;
    ASSERT_TRUE(readBlockFile(file("good.bin", BlockLength), block, error)) << error;
    EXPECT_EQ(block, std::vector<std::uint8_t>(BlockLength, 6));

    // One byte too few or too many is refused. Opening a FIFO without a writer would block, and
    // /dev/zero never ends, so the file type has to be checked before reading. /proc/self/mem
    // passes as a regular file and is caught by its size of 0.
    const std::pair<std::string, std::string> bad[] = {
        {file("short.bin", 3005), "holds 3005 bytes"},
        {file("long.bin", 3007), "holds 3007 bytes"},
        {(dir_ / "missing.bin").string(), "No such file"},
        // Neither may hang or read without end.
        {dir_.string(), "not a regular file"},
        {fifo("fifo"), "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {"/proc/self/mem", "holds 0 bytes"},
    };
    for (const auto &[path, why] : bad) {
        error.clear();
        EXPECT_FALSE(readBlockFile(path, block, error));
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_NE(error.find(why), std::string::npos) << error;
    }
}

TEST_F(BlockFile, SimulateArgumentChoosesTheBackend)
{
    BackendChoice choice;
    // A longer word that merely begins with the option must not match, and the choice stays
    // unchanged.
    EXPECT_FALSE(parseSimulateArgument("--simulated", choice));
    EXPECT_FALSE(choice.simulate);
    ASSERT_TRUE(parseSimulateArgument("--simulate", choice));
    EXPECT_TRUE(choice.simulate);
    EXPECT_TRUE(choice.blockFile.empty());
    ASSERT_TRUE(parseSimulateArgument("--simulate=" + file("b.bin", BlockLength), choice));
    std::string error;
    EXPECT_NE(std::dynamic_pointer_cast<SimDriver>(makeDriver(choice, error)), nullptr);

    // An unusable block file yields no driver at all, rather than a fallback to the default
    // memory.
    choice.blockFile = file("bad.bin", 12);
    EXPECT_EQ(makeDriver(choice, error), nullptr);
    EXPECT_NE(error.find("holds 12 bytes"), std::string::npos);
}

} // namespace
} // namespace druvin::link
