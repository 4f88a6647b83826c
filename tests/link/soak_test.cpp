// Hundreds of downloads through the simulated tester with faults drawn at
// random. After each: exactly the blocks the tester's bytes make up were
// decoded, the table is empty or shows the last of them, and the link is
// connected or searching. Each session ends with a shut-down in whatever
// state it reached. DRUVIN_SOAK_SEED replays another sequence.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/block.h"
#include "core/table.h"
#include "support.h"

namespace druvin::link {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The tester's line runs on the virtual clock: between advances nothing
// arrives, so the first empty queue after a click proves the line silent.
// Waiting out the quiet window in real time too would only slow the run.
constexpr std::chrono::milliseconds NoQuietWait{0};

// The window's side of a download: the measurement table.
struct TableUi : testing::RecordingUi {
    using RecordingUi::RecordingUi;
    void clearTable() override
    {
        RecordingUi::clearTable();
        table.ClearTableRows();
    }
    void decodeBlock(const std::uint8_t *block) override
    {
        RecordingUi::decodeBlock(block);
        decodeMemoryBlock(block, table, ',');
    }
    Table table;
};

using Rig = testing::BasicLinkRig<TableUi>;

enum class Fault {
    None,
    CutShort,    // the answer stops before the block is complete
    ExtraBytes,  // bytes after the block start the next one
    SecondBlock, // a whole second block follows
    WriteFails,  // the driver fails the request
    ShortWrite,  // fewer than four bytes go out
    ReadFails,   // one read fails; the bytes stay queued
    NoAnswer,    // the tester stays silent
    Restart,     // kn_Start pressed again mid-block
    UnplugMidBlock,
    QueryFailsMidBlock,
    Replug, // unplugged and plugged in again before the request
    Count
};

const char *const FaultNames[] = {
    "none",       "cut short", "extra bytes", "second block",     "write fails",           "short write",
    "read fails", "no answer", "restart",     "unplug mid-block", "query fails mid-block", "replug"};
static_assert(std::size(FaultNames) == static_cast<std::size_t>(Fault::Count));

// Statuses a failing call may return; 4 is the lost link's own text.
const Status FailStatuses[] = {status::InvalidHandle,         status::DeviceNotFound,      status::IoError,
                               status::InsufficientResources, status::FailedToWriteDevice, status::OtherError};

class Soak {
public:
    explicit Soak(unsigned seed) : rng_(seed) {}

    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
    Status anyStatus() { return FailStatuses[pick(std::size(FailStatuses))]; }

    // A memory of random slots: most codes name a wavelength, the rest are empty.
    Bytes memory()
    {
        Bytes block(BlockLength);
        for (auto &b : block)
            b = static_cast<std::uint8_t>(pick(256));
        for (int k = 0; k < SlotCount; ++k)
            block[static_cast<std::size_t>(BlockHeaderLength + 3 * k)] = static_cast<std::uint8_t>(pick(8));
        return block;
    }

    Bytes bytes(std::size_t n)
    {
        Bytes b(n);
        for (auto &x : b)
            x = static_cast<std::uint8_t>(pick(256));
        return b;
    }

private:
    std::mt19937 rng_;
};

bool connected(Rig &rig)
{
    return rig.link->receiverRunning() && !rig.link->state().StopReceiver && rig.ui.startEnabled &&
           !rig.ui.timerEnabled && rig.ui.status == " Порт настроен !" && rig.driver->openHandles() == 1;
}

// The tester answers in full again, and the driver has no faults.
void clearFaults(Rig &rig)
{
    rig.driver->clearFaults();
    rig.sim->setAnswering(true);
    rig.sim->cutAnswerAfter(std::nullopt);
    rig.sim->setExtraBytes({});
}

bool attached(Rig &rig)
{
    std::int32_t count = 0;
    return rig.driver->ListDevices(&count) == status::Ok && count > 0;
}

bool searching(Rig &rig)
{
    return !rig.link->receiverRunning() && rig.ui.timerEnabled && !rig.ui.startEnabled &&
           rig.driver->openHandles() <= 1;
}

// Moves virtual time on by the wire time of `bytes` and then some, and lets
// the receiver take in, and the GUI run, everything that arrived.
void deliver(Rig &rig, std::size_t bytes)
{
    rig.clock->advanceMillis(static_cast<std::int64_t>(bytes * 1000 / SimDriver::BytesPerSecond) + 20);
    // A failed read leaves its bytes for the next pass: settle twice.
    rig.settle();
    rig.settle();
}

void loseLink(Rig &rig)
{
    rig.pumpUntil([&] { return !rig.link->receiverRunning(); }, "receiver ended after the lost link");
}

// Brings a searching link back: the device is attached again (if it was
// gone) and the next tick connects.
void reconnect(Rig &rig, Soak &soak)
{
    if (connected(rig))
        return;
    ASSERT_TRUE(searching(rig));
    if (!attached(rig)) {
        for (std::size_t i = soak.pick(12); i > 0; --i) {
            rig.link->searchTick();
            ASSERT_TRUE(searching(rig)) << "the device is still gone";
        }
        rig.driver->replug();
    }
    rig.link->searchTick();
    ASSERT_TRUE(connected(rig));
}

// One download with `fault`; checks what the table, the boxes and the link
// show afterwards.
void download(Rig &rig, Soak &soak, Fault fault)
{
    clearFaults(rig);
    if (fault == Fault::Replug) {
        rig.ui.errors.clear();
        rig.driver->unplug();
        loseLink(rig);
        ASSERT_EQ(rig.ui.errors, std::vector<std::string>{" Нет связи с портом !"});
        reconnect(rig, soak);
    }
    ASSERT_TRUE(connected(rig));
    rig.ui.errors.clear();

    const Bytes memory = soak.memory();
    rig.sim->setMemory(memory);
    Bytes answer = memory;
    std::vector<std::string> boxes;
    bool lost = false;
    switch (fault) {
    case Fault::CutShort:
        answer.resize(1 + soak.pick(BlockLength - 1));
        rig.sim->cutAnswerAfter(answer.size());
        break;
    case Fault::ExtraBytes: {
        const Bytes extra = soak.bytes(1 + soak.pick(BlockLength - 1));
        rig.sim->setExtraBytes(extra);
        answer.insert(answer.end(), extra.begin(), extra.end());
        break;
    }
    case Fault::SecondBlock: {
        const Bytes second = soak.memory();
        rig.sim->setExtraBytes(second);
        answer.insert(answer.end(), second.begin(), second.end());
        break;
    }
    case Fault::WriteFails: {
        const Status st = soak.anyStatus();
        rig.driver->failCall(testing::FaultyDriver::Call::Write, st, 1);
        boxes.push_back(driverErrorText("FT_Write", st));
        answer.clear();
        break;
    }
    case Fault::ShortWrite:
        rig.driver->setShortWrite(static_cast<std::uint32_t>(soak.pick(4)));
        answer.clear();
        break;
    case Fault::ReadFails: {
        const Status st = soak.anyStatus();
        rig.driver->failCall(testing::FaultyDriver::Call::Read, st, 1);
        boxes.push_back(driverErrorText("FT_Read", st));
        break;
    }
    case Fault::NoAnswer:
        rig.sim->setAnswering(false);
        answer.clear();
        break;
    default:
        break;
    }

    const bool markerBefore = rig.ui.table.unsaved();
    const std::size_t readBefore = rig.driver->bytesRead();
    rig.ui.blocks.clear();
    rig.request(WindowQuietWait, NoQuietWait);
    // What the receiver counts from the click on.
    Bytes stream;

    if (fault == Fault::Restart) {
        const std::size_t early = soak.pick(BlockLength);
        rig.clock->advanceMillis(static_cast<std::int64_t>(early * 1000 / SimDriver::BytesPerSecond));
        rig.settle();
        ASSERT_TRUE(rig.ui.blocks.empty());
        // The rest of the first answer is still on its way: it is counted
        // into the block the second click asks for.
        const std::size_t taken = rig.driver->bytesRead() - readBefore;
        rig.request(WindowQuietWait, NoQuietWait);
        stream.assign(memory.begin() + static_cast<std::ptrdiff_t>(taken), memory.end());
        stream.insert(stream.end(), memory.begin(), memory.end());
        deliver(rig, stream.size());
    } else if (fault == Fault::UnplugMidBlock || fault == Fault::QueryFailsMidBlock) {
        const std::size_t early = soak.pick(BlockLength);
        rig.clock->advanceMillis(static_cast<std::int64_t>(early * 1000 / SimDriver::BytesPerSecond));
        rig.settle();
        stream.assign(memory.begin(),
                      memory.begin() + static_cast<std::ptrdiff_t>(rig.driver->bytesRead() - readBefore));
        if (fault == Fault::UnplugMidBlock) {
            rig.driver->unplug();
            boxes.push_back(" Нет связи с портом !");
        } else {
            const Status st = soak.anyStatus();
            rig.driver->failCall(testing::FaultyDriver::Call::GetQueueStatus, st, 1);
            boxes.push_back(driverErrorText("FT_GetQueueStatus", st));
        }
        loseLink(rig);
        lost = true;
    } else {
        stream = answer;
        deliver(rig, stream.size());
    }

    // The blocks the counted bytes make up, decoded in order.
    std::vector<Bytes> expected;
    for (std::size_t at = 0; at + BlockLength <= stream.size(); at += BlockLength)
        expected.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                              stream.begin() + static_cast<std::ptrdiff_t>(at + BlockLength));
    ASSERT_EQ(rig.ui.blocks.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(testing::slots(rig.ui.blocks[i]), testing::slots(expected[i])) << "block " << i;
    if (expected.empty()) {
        EXPECT_TRUE(rig.ui.table.isEmpty());
        // The download command leaves the marker alone.
        EXPECT_EQ(rig.ui.table.unsaved(), markerBefore);
    } else {
        const auto rows = decodeBlockRows(expected.back().data(), ',');
        ASSERT_EQ(rig.ui.table.dataRowCount(), std::max<int>(1, static_cast<int>(rows.size())));
        for (std::size_t r = 0; r < rows.size(); ++r)
            ASSERT_EQ(rig.ui.table.row(static_cast<int>(r) + 1), rows[r]) << "row " << r + 1;
        EXPECT_TRUE(rig.ui.table.unsaved());
    }
    EXPECT_EQ(rig.link->state().BlockPosition, static_cast<std::int32_t>(stream.size() % BlockLength));
    EXPECT_EQ(rig.ui.progress, static_cast<int>(std::min<std::size_t>(stream.size(), BlockLength)));
    EXPECT_EQ(rig.ui.errors, boxes);
    rig.ui.errors.clear();
    if (lost)
        EXPECT_TRUE(searching(rig));
    else
        EXPECT_TRUE(connected(rig));
}

enum class Ending { Idle, Searching, MidBlock, DecodePending, BoxPending, LostBoxPending, Count };
const char *const EndingNames[] = {"idle",           "searching",   "mid-block",
                                   "decode pending", "box pending", "lost-link box pending"};
static_assert(std::size(EndingNames) == static_cast<std::size_t>(Ending::Count));

// Leads the link into `ending`, then closes it as the window does.
void shutDownIn(Rig &rig, Soak &soak, Ending ending)
{
    clearFaults(rig);
    if (ending != Ending::Searching)
        reconnect(rig, soak);
    switch (ending) {
    case Ending::Idle:
        break;
    case Ending::Searching:
        rig.driver->unplug();
        if (rig.link->receiverRunning())
            loseLink(rig);
        rig.link->searchTick();
        EXPECT_TRUE(searching(rig));
        break;
    case Ending::MidBlock:
        rig.request(WindowQuietWait, NoQuietWait);
        rig.clock->advanceMillis(static_cast<std::int64_t>(soak.pick(260)));
        if (soak.pick(2))
            rig.settle();
        break;
    case Ending::DecodePending: {
        const std::size_t read = rig.driver->bytesRead();
        rig.request(WindowQuietWait, NoQuietWait);
        rig.clock->advanceMillis(300);
        rig.waitUntil([&] { return rig.driver->bytesRead() == read + BlockLength && rig.gui.size() >= 2; },
                      "decode handed over");
        break;
    }
    case Ending::BoxPending: {
        const int reads = rig.driver->readCalls();
        rig.driver->failCall(testing::FaultyDriver::Call::Read, status::OtherError, 1);
        rig.request(WindowQuietWait, NoQuietWait);
        rig.clock->advanceMillis(300);
        rig.waitUntil([&] { return rig.driver->readCalls() > reads && rig.gui.size() > 0; },
                      "read failure handed over");
        break;
    }
    case Ending::LostBoxPending:
        rig.driver->unplug();
        rig.waitUntil([&] { return rig.gui.size() > 0; }, "lost link handed over");
        break;
    default:
        break;
    }

    const auto shown = rig.ui.events.size();
    const auto start = std::chrono::steady_clock::now();
    rig.link->shutdown();
    const auto took = std::chrono::steady_clock::now() - start;
    // A safety limit only: a stop normally takes a few milliseconds.
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_FALSE(rig.link->receiverRunning());
    EXPECT_EQ(rig.driver->openHandles(), 0);
    const int queries = rig.driver->queueQueries();
    rig.gui.runPending();
    rig.link.reset();
    rig.gui.runPending();
    // Nothing reached the window after the stop but its own pass over events.
    ASSERT_EQ(rig.ui.events.size(), shown + 1);
    EXPECT_EQ(rig.ui.events.back(), "pump");
    EXPECT_EQ(rig.driver->queueQueries(), queries);
}

unsigned soakSeed()
{
    if (const char *text = std::getenv("DRUVIN_SOAK_SEED"))
        return static_cast<unsigned>(std::strtoul(text, nullptr, 10));
    return 20240611u;
}

TEST(Soak, DownloadsUnderRandomFaults)
{
    const unsigned seed = soakSeed();
    std::printf("soak seed %u (DRUVIN_SOAK_SEED)\n", seed);
    std::fflush(stdout);
    Soak soak(seed);
    constexpr int Downloads = 520;
    int done = 0;
    int session = 0;
    int faults[static_cast<int>(Fault::Count)] = {};
    while (done < Downloads) {
        ++session;
        Rig rig;
        rig.connect();
        const int count = 1 + static_cast<int>(soak.pick(9));
        for (int i = 0; i < count && done < Downloads; ++i, ++done) {
            const auto fault = static_cast<Fault>(soak.pick(static_cast<std::size_t>(Fault::Count)));
            ++faults[static_cast<int>(fault)];
            SCOPED_TRACE("seed " + std::to_string(seed) + ", download " + std::to_string(done + 1) + ": " +
                         FaultNames[static_cast<int>(fault)]);
            ASSERT_NO_FATAL_FAILURE(reconnect(rig, soak));
            ASSERT_NO_FATAL_FAILURE(download(rig, soak, fault));
            if (HasFailure())
                return;
        }
        const auto ending = static_cast<Ending>(soak.pick(static_cast<std::size_t>(Ending::Count)));
        SCOPED_TRACE("seed " + std::to_string(seed) + ", session " + std::to_string(session) + " closed " +
                     EndingNames[static_cast<int>(ending)]);
        ASSERT_NO_FATAL_FAILURE(shutDownIn(rig, soak, ending));
        if (HasFailure())
            return;
    }
    for (int f = 0; f < static_cast<int>(Fault::Count); ++f)
        EXPECT_GT(faults[f], 0) << FaultNames[f] << " never drawn";
    std::printf("%d downloads in %d sessions\n", done, session);
}

} // namespace
} // namespace druvin::link
