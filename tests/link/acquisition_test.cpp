// The download request and the receiver thread, against the simulated tester
// on a virtual clock: block assembly, hand-over to the GUI thread, the lost
// link and leaving.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "core/block.h"
#include "core/table.h"
#include "support.h"

namespace druvin::link {
namespace {

using testing::LinkRig;
using testing::patternBlock;
using testing::slots;

TEST(Download, WritesExactlyTheRequestAfterClearingTheTable)
{
    LinkRig rig;
    rig.connect();
    // What connecting left in the event list is dropped, so the exact comparison below covers the
    // request alone.
    rig.ui.events.clear();
    rig.request();
    // Vector equality fixes both content and length: a byte more, or a second copy of the request,
    // would fail here.
    EXPECT_EQ(rig.driver->written(), (std::vector<std::uint8_t>{128, 50, 77, 32}));
    EXPECT_EQ(rig.ui.events, (std::vector<std::string>{"clear", "progress:0"}));
}

TEST(Download, OneReadOrManyGiveTheSameSingleDecode)
{
    // The receiver may meet the block in pieces or all at once, depending on how time moves. Both
    // ways must end in the same single decode.
    for (bool manyReads : {false, true}) {
        LinkRig rig;
        rig.connect();
        rig.request();
        if (manyReads) {
            // A block is 3006 bytes. At 115200 baud with 10 bits on the line per byte that is
            // 11520 bytes a second, so it takes about 261 ms, and 270 steps of 1 ms just cover it.
            for (int ms = 0; ms < 270; ++ms) {
                rig.clock->advanceMillis(1);
                rig.settle();
            }
        } else {
            rig.clock->advanceMillis(270);
            rig.settle();
        }
        SCOPED_TRACE(manyReads ? "many reads" : "one read");
        // Steps may share a read, so the stepped run has only a lower bound. With the whole block
        // waiting before the receiver looks, one read takes everything and the count is exact.
        if (manyReads)
            EXPECT_GT(rig.driver->readCalls(), 40);
        else
            EXPECT_EQ(rig.driver->readCalls(), 1);
        ASSERT_EQ(rig.ui.blocks.size(), 1u);
        EXPECT_EQ(slots(rig.ui.blocks[0]), slots(patternBlock()));
        EXPECT_EQ(rig.ui.progress, BlockLength);
        // The position is back at 0, ready for the next block, while the shown progress stays at
        // the full length.
        EXPECT_EQ(rig.link->state().BlockPosition, 0);
        // Progress is shown before the decode that it completes.
        const auto &e = rig.ui.events;
        EXPECT_EQ(*(std::find(e.begin(), e.end(), "decode") - 1), "progress:3006");
    }
}

TEST(Download, FillsTheTableFromTheSimulatedMemory)
{
    // The window's decode: the block into the measurement table.
    struct TableUi : testing::RecordingUi {
        using RecordingUi::RecordingUi;
        // The base method is not called, so ui.blocks stays empty here; the table itself has to
        // tell when the decode has run.
        void decodeBlock(const std::uint8_t *block) override { decodeMemoryBlock(block, table, '.'); }
        Table table;
    };
    auto clock = std::make_shared<VirtualClock>();
    auto sim = std::make_shared<SimDriver>(defaultSimBlock(), clock);
    testing::ManualGuiQueue gui;
    TableUi ui(&gui);
    // Declared last and so destroyed first: the window and the queue it was given outlive the link
    // and its receiver thread.
    Link link(sim, ui, gui);
    link.discover();
    link.requestDownload();
    testing::finishRequest(link, gui);
    clock->advanceMillis(300);
    // The bytes come on the virtual clock, but the receiver is a real thread, so the limit is in
    // real time. It bounds a failing run; a good one leaves the loop as soon as the table is
    // filled.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ui.table.unsaved() && std::chrono::steady_clock::now() < limit) {
        gui.runPending();
        // The decode runs on this thread from the queue, so the loop has to keep running tasks;
        // the short wait keeps it from spinning.
        gui.waitForTask(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(ui.table.unsaved());
    // The expected rows come straight from the block, without the link, so a byte lost or moved on
    // the way shows up as a differing row.
    const auto rows = decodeBlockRows(defaultSimBlock().data(), '.');
    ASSERT_EQ(ui.table.dataRowCount(), static_cast<int>(rows.size()));
    EXPECT_GT(rows.size(), 200u);
    // Table rows count from 1 and the vector from 0, hence r - 1.
    for (int r = 1; r <= ui.table.dataRowCount(); ++r)
        ASSERT_EQ(ui.table.row(r), rows[static_cast<std::size_t>(r - 1)]) << r;
    EXPECT_EQ(ui.table.cell(1, 1), "1");
    EXPECT_EQ(ui.table.cell(2, 1), "1310");
    int overRange = 0;
    for (int r = 1; r <= ui.table.dataRowCount(); ++r)
        overRange += ui.table.cell(3, r) == ">5";
    EXPECT_GE(overRange, 2);
    link.shutdown();
}

TEST(Download, BytesBeyondABlockStartTheNext)
{
    const std::vector<std::uint8_t> second = patternBlock(99);
    struct Case {
        std::vector<std::uint8_t> extra;
        std::size_t decodes;
        int position;
    };
    // Four extra bytes give one decode and leave the position at 4. A whole second block gives two
    // decodes and brings the position back to 0.
    const Case cases[] = {
        {{1, 2, 3, 4}, 1, 4},
        {second, 2, 0},
    };
    for (const auto &c : cases) {
        LinkRig rig;
        rig.sim->setExtraBytes(c.extra);
        rig.connect();
        rig.request();
        // Two blocks are 6012 bytes, about 522 ms on the line, so 600 ms lets the longer case
        // arrive in full.
        rig.clock->advanceMillis(600);
        rig.settle();
        ASSERT_EQ(rig.ui.blocks.size(), c.decodes);
        EXPECT_EQ(slots(rig.ui.blocks[0]), slots(patternBlock()));
        if (c.decodes == 2) {
            EXPECT_EQ(slots(rig.ui.blocks[1]), slots(second));
        }
        EXPECT_EQ(rig.link->state().BlockPosition, c.position);
        // This holds for the four extra bytes too: they move BlockPosition, but the window goes on
        // showing the finished block.
        EXPECT_EQ(rig.ui.progress, BlockLength);
    }
}

TEST(Download, APartialBlockWaitsAndANewRequestStartsAgain)
{
    LinkRig rig;
    rig.sim->cutAnswerAfter(2000);
    rig.connect();
    rig.request();
    // 2000 bytes need about 174 ms, so after a full second the block is short for want of bytes,
    // not of time. That alone is no error: nothing is decoded or reported, and the position waits
    // at 2000.
    rig.clock->advanceMillis(1000);
    rig.settle();
    EXPECT_TRUE(rig.ui.blocks.empty());
    EXPECT_EQ(rig.ui.progress, 2000);
    EXPECT_EQ(rig.link->state().BlockPosition, 2000);
    EXPECT_TRUE(rig.ui.errors.empty());

    // The cut is lifted, so the next answer comes whole. Were the old 2000 bytes kept, the new
    // block would be put together shifted by that much.
    rig.sim->cutAnswerAfter(std::nullopt);
    rig.ui.events.clear();
    rig.request();
    EXPECT_EQ(rig.ui.events, (std::vector<std::string>{"clear", "progress:0"}));
    rig.settle();
    // Checked before the clock moves on, so the zero comes from the request itself and not from a
    // finished block.
    EXPECT_EQ(rig.link->state().BlockPosition, 0);
    rig.clock->advanceMillis(1000);
    rig.settle();
    ASSERT_EQ(rig.ui.blocks.size(), 1u);
    EXPECT_EQ(slots(rig.ui.blocks[0]), slots(patternBlock()));
}

TEST(Download, BytesTheTesterWasStillSendingAreDropped)
{
    LinkRig rig;
    rig.connect();
    // The line runs in real time; the tester is sending when the click comes.
    rig.clock->runInRealTime();
    const std::size_t stray = 2000;
    rig.sim->send(std::vector<std::uint8_t>(stray, 0x5A));
    // The request has to come in the middle of the stray bytes. 2000 of them take about 174 ms, so
    // one byte read means that the tester is talking and most likely still has more to send.
    rig.waitUntil([&] { return rig.driver->bytesRead() > 0; }, "the tester talking");
    const RequestSent sent = rig.request();
    rig.pumpUntil([&] { return rig.ui.blocks.size() == 1; }, "decode");
    EXPECT_TRUE(sent.lineQuiet);
    // No exact number is possible: the receiver took some stray bytes before the click, and the
    // request dropped those that came later.
    EXPECT_GT(sent.dropped, 0u);
    EXPECT_TRUE(sent.complete());
    ASSERT_EQ(rig.ui.blocks.size(), 1u);
    EXPECT_EQ(slots(rig.ui.blocks[0]), slots(patternBlock()));
    // 2000 + 3006 = 5006 bytes went through Read, so the stray ones were read and thrown away
    // rather than left waiting in front of the answer.
    EXPECT_EQ(rig.driver->bytesRead(), stray + BlockLength);
}

// Right after the device was opened nothing is known of the line: the
// request waits for the quiet window of the latency timer in force, which
// is far less than a tenth of a second.
TEST(Download, RightAfterOpeningTheRequestWaitsOnlyTheQuietWindow)
{
    LinkRig rig;
    rig.connect();
    const RequestSent sent = rig.request(std::chrono::milliseconds(100));
    EXPECT_TRUE(sent.lineQuiet);
    EXPECT_TRUE(sent.complete());
    EXPECT_EQ(rig.driver->written(), (std::vector<std::uint8_t>{128, 50, 77, 32}));
}

TEST(Download, AClickVoidsABlockWhoseDecodeWasStillPending)
{
    LinkRig rig;
    rig.connect();
    rig.request();
    rig.clock->advanceMillis(1000);
    // The receiver now waits for the GUI thread to decode.
    rig.waitUntil([&] { return rig.driver->bytesRead() == BlockLength && rig.gui.size() >= 2; }, "decode posted");
    rig.request();
    EXPECT_TRUE(rig.ui.blocks.empty());
    rig.clock->advanceMillis(1000);
    rig.settle();
    // Both answers carry the same pattern, so it is the count that proves the point: two blocks
    // here would mean that the voided decode ran after all.
    ASSERT_EQ(rig.ui.blocks.size(), 1u);
    EXPECT_EQ(slots(rig.ui.blocks[0]), slots(patternBlock()));
}

TEST(Download, StaleProgressNeverOverwritesTheReset)
{
    LinkRig rig;
    rig.connect();
    rig.request();
    rig.clock->advanceMillis(100);
    // Let the receiver post progress without running it yet.
    rig.waitUntil([&] { return rig.gui.size() > 0; }, "progress posted");
    rig.request();
    // The tasks of the first download run only now, after the reset. The second answer has had no
    // time to arrive, so any progress other than 0 would be a stale one.
    rig.gui.runPending();
    EXPECT_EQ(rig.ui.progress, 0);
}

TEST(Download, ShortOrFailedWriteRunsPendingEventsOnce)
{
    // A driver error and a write that takes 3 of the 4 bytes end alike, except that only the error
    // brings up a box.
    for (bool failed : {false, true}) {
        LinkRig rig;
        rig.connect();
        if (failed)
            rig.driver->failCall(testing::FaultyDriver::Call::Write, status::DeviceNotOpenedForWrite, 1);
        else
            rig.driver->setShortWrite(3);
        rig.ui.events.clear();
        rig.request();
        // A request that went out whole gives "clear" and "progress:0" with no "pump" between
        // them. The box, where there is one, comes after the clearing and before the pump, hence
        // the insert at index 1.
        std::vector<std::string> expected = {"clear", "pump", "progress:0"};
        if (failed)
            expected.insert(expected.begin() + 1, "error:FT_Write Device not opened for write ...");
        EXPECT_EQ(rig.ui.events, expected);
        // Far longer than an answer takes, so the empty list means that no block came, not that it
        // is late.
        rig.clock->advanceMillis(1000);
        rig.settle();
        EXPECT_TRUE(rig.ui.blocks.empty());
        EXPECT_EQ(rig.link->state().BlockPosition, 0);
    }
}

TEST(Download, FailedReadIsShownAndPollingGoesOn)
{
    LinkRig rig;
    rig.connect();
    // The last argument limits the fault to one call, so the next read goes through.
    rig.driver->failCall(testing::FaultyDriver::Call::Read, status::OtherError, 1);
    rig.request();
    rig.clock->advanceMillis(1000);
    // The receiver waits until its error box has been dealt with, and the box is a task in this
    // thread's queue. Pumping is what lets polling go on.
    rig.pumpUntil([&] { return rig.ui.blocks.size() == 1; }, "decode after a failed read");
    EXPECT_EQ(rig.ui.errors, std::vector<std::string>{"FT_Read - other error  ..."});
    // The block is complete although a read failed: the failed call took no bytes from the driver.
    EXPECT_EQ(slots(rig.ui.blocks[0]), slots(patternBlock()));
    EXPECT_TRUE(rig.link->receiverRunning());
}

TEST(Download, AQuietReceiverStillAnswersRequestsAndNoticesTheLostLink)
{
    LinkRig rig;
    rig.connect();
    // Well past the passes after which a receiver with nothing to do slows down.
    const auto quiet = [&] {
        // Counted from the present number of queries, so the second quiet spell is as long as the
        // first: 150 further passes each time.
        const int from = rig.driver->queueQueries();
        rig.waitUntil([&] { return rig.driver->queueQueries() >= from + 150; }, "a quiet spell");
    };
    quiet();
    rig.request();
    rig.clock->advanceMillis(300);
    rig.pumpUntil([&] { return rig.ui.blocks.size() == 1; }, "decode after a quiet spell");
    EXPECT_EQ(slots(rig.ui.blocks[0]), slots(patternBlock()));

    quiet();
    rig.driver->unplug();
    rig.pumpUntil([&] { return !rig.link->receiverRunning(); }, "lost link noticed after a quiet spell");
    EXPECT_EQ(rig.ui.errors, std::vector<std::string>{" Нет связи с портом !"});
    EXPECT_TRUE(rig.ui.timerEnabled);
}

TEST(LostLink, HandsTheDeviceBackToTheSearchAndReconnects)
{
    struct Case {
        const char *name;
        std::function<void(testing::FaultyDriver &)> lose;
        const char *box;
    };
    // The first case takes the device away, the second fails one status query while the device
    // stays. Both have to go the same way and differ only in the text of the box.
    const Case cases[] = {
        {"unplugged", [](testing::FaultyDriver &d) { d.unplug(); }, " Нет связи с портом !"},
        {"query fails",
         [](testing::FaultyDriver &d) {
             d.failCall(testing::FaultyDriver::Call::GetQueueStatus, status::InvalidHandle, 1);
         },
         "FT_GetQueueStatus - Invalid Handle..."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LinkRig rig;
        rig.connect();
        rig.request();
        rig.clock->advanceMillis(100);
        rig.settle();
        // Kept to show below that losing the link leaves the position alone; it is the later
        // request that starts the block again.
        const int position = rig.link->state().BlockPosition;
        EXPECT_GT(position, 0);

        rig.ui.events.clear();
        c.lose(*rig.driver);
        rig.pumpUntil([&] { return !rig.link->receiverRunning(); }, "receiver ended");
        // The order counts: the box comes first, then the start button goes off, and the search
        // timer goes on last.
        EXPECT_EQ(rig.ui.events, (std::vector<std::string>{std::string("error:") + c.box, "start:off", "timer:on"}));
        EXPECT_TRUE(rig.link->state().StopReceiver);
        EXPECT_EQ(rig.link->state().BlockPosition, position);
        // The receiver has ended but its handle is still open. Closing it is left to the search.
        EXPECT_EQ(rig.driver->openHandles(), 1);

        // The first tick closes the old handle, before any new one is opened.
        rig.link->searchTick();
        const auto log = rig.driver->callLog();
        const auto lastClose = std::find(log.rbegin(), log.rend(), "Close");
        ASSERT_NE(lastClose, log.rend());
        // lastClose is a reverse iterator, so its base() points just past the last "Close" and the
        // count covers the log up to there. One "Open(0)" is the first connection; a second would
        // mean a new handle was opened while the old one was still held.
        EXPECT_EQ(std::count(log.begin(), lastClose.base(), "Open(0)"), 1);
        rig.driver->replug();
        // When the device was there all along, the first tick may already have reconnected and
        // switched the timer off. After an unplug the timer is still on, and the search needs
        // another tick now that the device is back.
        if (rig.ui.timerEnabled)
            rig.link->searchTick();
        EXPECT_TRUE(rig.link->receiverRunning());
        EXPECT_FALSE(rig.link->state().StopReceiver);
        EXPECT_EQ(rig.ui.status, " Порт настроен !");
        EXPECT_TRUE(rig.ui.startEnabled);
        EXPECT_FALSE(rig.ui.timerEnabled);
        EXPECT_EQ(rig.driver->openHandles(), 1);

        rig.request();
        rig.clock->advanceMillis(1000);
        rig.settle();
        ASSERT_EQ(rig.ui.blocks.size(), 1u);
        EXPECT_EQ(slots(rig.ui.blocks[0]), slots(patternBlock()));
    }
}

TEST(Leaving, StopWhileBytesWaitReadsNothingMore)
{
    LinkRig rig;
    rig.connect();
    rig.driver->failCall(testing::FaultyDriver::Call::Read, status::OtherError, 1);
    rig.request();
    rig.clock->advanceMillis(1000);
    // The receiver now waits for its error box to be closed.
    rig.waitUntil([&] { return rig.driver->readCalls() == 1 && rig.gui.size() > 0; }, "read failure reported");
    // The receiver stands still while its box is pending, so this count can be compared exactly
    // after the shut-down.
    const int queries = rig.driver->queueQueries();
    rig.link->shutdown();
    EXPECT_FALSE(rig.link->receiverRunning());
    EXPECT_EQ(rig.driver->readCalls(), 1);
    EXPECT_EQ(rig.driver->queueQueries(), queries);
    // All 3006 bytes are still with the simulated tester: the failed read took none, and leaving
    // did not fetch them.
    EXPECT_EQ(rig.sim->bytesInFlight(), static_cast<std::size_t>(BlockLength));
    rig.gui.runPending();
    EXPECT_TRUE(rig.ui.errors.empty());
    EXPECT_EQ(rig.driver->openHandles(), 0);
}

TEST(Leaving, NeverHangsWhateverTheLinkIsDoing)
{
    struct Case {
        const char *name;
        std::function<void(LinkRig &)> reach;
    };
    // Each case stops the link in a different state, among them those where the receiver waits for
    // a task that this thread has not run.
    const Case cases[] = {
        {"searching",
         [](LinkRig &r) {
             r.sim->setDevices({});
             r.link->discover();
         }},
        {"connected", [](LinkRig &r) { r.connect(); }},
        {"downloading",
         [](LinkRig &r) {
             r.connect();
             r.request();
             r.clock->advanceMillis(100);
             r.settle();
         }},
        {"decode pending",
         [](LinkRig &r) {
             r.connect();
             r.request();
             r.clock->advanceMillis(1000);
             r.waitUntil([&] { return r.driver->bytesRead() == BlockLength && r.gui.size() >= 2; }, "decode posted");
         }},
        {"lost link box pending",
         [](LinkRig &r) {
             r.connect();
             r.driver->unplug();
             r.waitUntil([&] { return r.gui.size() > 0; }, "box posted");
         }},
        {"link lost",
         [](LinkRig &r) {
             r.connect();
             r.driver->unplug();
             r.pumpUntil([&] { return !r.link->receiverRunning(); }, "receiver ended");
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LinkRig rig;
        c.reach(rig);
        const auto shown = rig.ui.events.size();
        // This runs on the GUI thread, the one the receiver may be waiting for. The shut-down has
        // to release that wait, or both would wait for each other and the call would not return.
        rig.link->shutdown();
        EXPECT_FALSE(rig.link->receiverRunning());
        EXPECT_EQ(rig.driver->openHandles(), 0);
        // Whatever was still queued for the window is dropped.
        rig.gui.runPending();
        EXPECT_EQ(rig.ui.events.size(), shown + 1) << rig.ui.events.back(); // the shut-down's pump
        EXPECT_EQ(rig.ui.events.back(), "pump");
        // A window that goes on ticking or clicking changes nothing.
        rig.link->searchTick();
        rig.link->requestDownload();
        // Destroying a link that has already been shut down must add no event either.
        rig.link.reset();
        rig.gui.runPending();
        EXPECT_EQ(rig.ui.events.size(), shown + 1);
    }
}

TEST(Leaving, DestroyingTheLinkWithoutShutDownTouchesNoWindow)
{
    LinkRig rig;
    rig.connect();
    rig.request();
    rig.clock->advanceMillis(1000);
    rig.waitUntil([&] { return rig.gui.size() >= 2; }, "decode posted");
    const auto shown = rig.ui.events.size();
    // Unlike shutdown(), the destructor does not even pump: the event count stays as it was, the
    // queued decode is dropped, and the device is still closed.
    rig.link.reset();
    rig.gui.runPending();
    EXPECT_EQ(rig.ui.events.size(), shown);
    EXPECT_EQ(rig.driver->openHandles(), 0);
}

} // namespace
} // namespace druvin::link
