// The link without a window: connect, then one download that drops what the
// tester was still sending, sends the request and returns the block or says
// what became of it.
#include <gtest/gtest.h>

#include "link/blocking_link.h"
#include "support.h"

namespace druvin::link {
namespace {

using Clock = std::chrono::steady_clock;
using Outcome = Download::Outcome;
using testing::FaultyDriver;

// Far beyond the quarter second the block takes on the line: only a broken
// build waits this long.
constexpr std::chrono::seconds Plenty{30};

// The texts of the boxes the window would have shown.
std::vector<std::string> texts(const std::vector<Report> &reports)
{
    // The order of the reports is kept, so the comparisons below also check which box came first.
    std::vector<std::string> out;
    for (const Report &r : reports)
        out.push_back(reportText(r));
    return out;
}

// The link is lost once the first bytes of the reply have been read.
class UnpluggedMidBlock : public FaultyDriver {
public:
    using FaultyDriver::FaultyDriver;
    // The bytes and the status of the read are handed on unchanged and the device goes away
    // afterwards. The first bytes therefore count as received, and the loss shows in a later call.
    Status Read(Handle handle, void *buffer, std::uint32_t count, std::uint32_t *read) override
    {
        const Status st = FaultyDriver::Read(handle, buffer, count, read);
        unplug();
        return st;
    }
};

TEST(BlockingLink, DownloadsTheBlock)
{
    // A seed other than the default, so that the comparison below is with this very block.
    auto sim = std::make_shared<SimDriver>(testing::patternBlock(3));
    BlockingLink link(sim);
    ASSERT_TRUE(link.connect());
    EXPECT_EQ(link.state().description, "FT232R USB UART");
    const TesterIdentity tester = link.tester();
    EXPECT_EQ(tester.description, "FT232R USB UART");
    EXPECT_EQ(tester.serial, "SIM0");
    EXPECT_EQ(tester.deviceFile, "sim0");
    const Download got = link.download(Clock::now() + Plenty);
    ASSERT_EQ(got.outcome, Outcome::Block);
    // All bytes are compared here, not just the slots as in the tests with a window.
    EXPECT_EQ(got.block, testing::patternBlock(3));
    EXPECT_EQ(got.progress, BlockLength);
    EXPECT_TRUE(got.reports.empty());
    EXPECT_TRUE(got.sent.lineQuiet);
    // The tester sent nothing before the request, so there was nothing to drop.
    EXPECT_EQ(got.sent.dropped, 0u);
    link.shutdown();
    EXPECT_EQ(link.tester().serial, "") << "no tester is open any more";
}

TEST(BlockingLink, ConnectSaysWhyNot)
{
    auto sim = std::make_shared<SimDriver>(testing::patternBlock());
    // With no device at all the search itself fails. In the second half a tester is found but
    // cannot be set up, and DeviceFound tells the two apart.
    sim->setDevices({});
    BlockingLink none(sim);
    EXPECT_FALSE(none.connect());
    EXPECT_EQ(none.state().DeviceFound, Discovery::NoTester);
    EXPECT_EQ(texts(none.reports()), std::vector<std::string>{"Не могу найти порт !"});

    auto faulty = std::make_shared<FaultyDriver>(std::make_shared<SimDriver>(testing::patternBlock()));
    faulty->failCall(FaultyDriver::Call::SetBaudRate, status::InvalidBaudRate, 1);
    BlockingLink unset(faulty);
    EXPECT_FALSE(unset.connect());
    EXPECT_EQ(unset.state().DeviceFound, Discovery::Tester);
    // Two reports: first the driver call that failed, then the general line that the port could
    // not be set up.
    EXPECT_EQ(texts(unset.reports()),
              (std::vector<std::string>{"FT_SetBaudRate - Invalid baud rate ...", "Не могу настроить порт !"}));
}

TEST(BlockingLink, DownloadSaysWhatBecameOfIt)
{
    struct Case {
        const char *name;
        std::function<void(SimDriver &, FaultyDriver &)> fault;
        Outcome outcome;
        std::vector<std::string> reports;
    };
    // A short write has no driver error behind it and so no report. A single failed read ends the
    // download as LinkLost, whereas the link with a window shows the box and goes on polling.
    const Case cases[] = {
        {"write fails",
         [](SimDriver &, FaultyDriver &d) { d.failCall(FaultyDriver::Call::Write, status::IoError, 1); },
         Outcome::RequestFailed,
         {" Нет связи с портом !"}},
        {"short write", [](SimDriver &, FaultyDriver &d) { d.setShortWrite(3); }, Outcome::RequestFailed, {}},
        {"read fails",
         [](SimDriver &, FaultyDriver &d) { d.failCall(FaultyDriver::Call::Read, status::OtherError, 1); },
         Outcome::LinkLost,
         {"FT_Read - other error  ..."}},
        {"no answer", [](SimDriver &s, FaultyDriver &) { s.setAnswering(false); }, Outcome::TimedOut, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto sim = std::make_shared<SimDriver>(testing::patternBlock());
        auto faulty = std::make_shared<FaultyDriver>(sim);
        BlockingLink link(faulty);
        ASSERT_TRUE(link.connect());
        // The fault is set after connecting, so it strikes the download and not the set-up of the
        // line.
        c.fault(*sim, *faulty);
        // The case without an answer runs its deadline out, so it gets a short one. The two arms
        // have milliseconds as their common type, so Plenty becomes 30000 ms.
        const auto wait = c.outcome == Outcome::TimedOut ? std::chrono::milliseconds(300) : Plenty;
        const Download got = link.download(Clock::now() + wait);
        EXPECT_EQ(got.outcome, c.outcome);
        EXPECT_EQ(texts(got.reports), c.reports);
        // None of these outcomes hands out a block, not even a partial one.
        EXPECT_TRUE(got.block.empty());
    }
}

TEST(BlockingLink, WhatTheTesterWasStillSendingIsDropped)
{
    // The tester talks in real time when the download begins.
    struct Case {
        const char *name;
        std::size_t stray;
        std::chrono::milliseconds wait;
        Outcome outcome;
    };
    // 1500 bytes take about 130 ms, so the line falls quiet long before the deadline. 60000 bytes
    // take about 5.2 s and outlast the 400 ms.
    const Case cases[] = {
        {"falls quiet", 1500, std::chrono::milliseconds(30000), Outcome::Block},
        // Some five seconds of bytes: the line never falls quiet in time.
        {"never quiet", 60000, std::chrono::milliseconds(400), Outcome::StillSending},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto sim = std::make_shared<SimDriver>(testing::patternBlock(7));
        auto faulty = std::make_shared<FaultyDriver>(sim);
        BlockingLink link(faulty);
        ASSERT_TRUE(link.connect());
        sim->send(std::vector<std::uint8_t>(c.stray, 0x5A));
        const Download got = link.download(Clock::now() + c.wait);
        EXPECT_EQ(got.outcome, c.outcome);
        // Bytes dropped are counted even when the download is given up.
        EXPECT_GT(got.sent.dropped, 0u);
        if (c.outcome == Outcome::Block) {
            EXPECT_TRUE(got.sent.lineQuiet);
            // The count is exact because nothing reads between connecting and the download, so the
            // download meets all 1500 bytes. With a receiver thread running, some would already be
            // gone.
            EXPECT_EQ(got.sent.dropped, c.stray);
            EXPECT_EQ(got.block, testing::patternBlock(7));
            EXPECT_EQ(faulty->written(), (std::vector<std::uint8_t>{128, 50, 77, 32}));
        } else {
            EXPECT_FALSE(got.sent.lineQuiet);
            // Given up before the request: the tester is not asked.
            EXPECT_TRUE(faulty->written().empty());
            EXPECT_EQ(got.progress, 0);
        }
    }
}

TEST(BlockingLink, LostLinkOrDeadlineSayHowMuchCame)
{
    {
        // Lost during the answer: the request went out and the first read brought some bytes, so
        // the progress lies between 0 and the full length.
        auto lost = std::make_shared<UnpluggedMidBlock>(std::make_shared<SimDriver>(testing::patternBlock()));
        BlockingLink link(lost);
        ASSERT_TRUE(link.connect());
        const Download got = link.download(Clock::now() + Plenty);
        EXPECT_EQ(got.outcome, Outcome::LinkLost);
        EXPECT_EQ(texts(got.reports), std::vector<std::string>{" Нет связи с портом !"});
        EXPECT_GT(got.progress, 0);
        EXPECT_LT(got.progress, BlockLength);
    }
    {
        // Lost before the request: it never goes out.
        auto faulty = std::make_shared<FaultyDriver>(std::make_shared<SimDriver>(testing::patternBlock()));
        BlockingLink link(faulty);
        ASSERT_TRUE(link.connect());
        faulty->unplug();
        const Download got = link.download(Clock::now() + Plenty);
        // The same box as after a loss in mid-block, but another outcome: the caller can tell that
        // the tester was not asked.
        EXPECT_EQ(got.outcome, Outcome::RequestFailed);
        EXPECT_EQ(texts(got.reports), std::vector<std::string>{" Нет связи с портом !"});
        EXPECT_TRUE(faulty->written().empty());
    }
    {
        auto sim = std::make_shared<SimDriver>(testing::patternBlock());
        sim->cutAnswerAfter(2000);
        BlockingLink link(sim);
        ASSERT_TRUE(link.connect());
        // 2000 bytes arrive in about 174 ms, and the rest of the 600 ms is spent waiting for the
        // missing 1006. The block stays empty and only the progress says how much came.
        const Download got = link.download(Clock::now() + std::chrono::milliseconds(600));
        EXPECT_EQ(got.outcome, Outcome::TimedOut);
        EXPECT_EQ(got.progress, 2000);
        EXPECT_TRUE(got.block.empty());
    }
}

} // namespace
} // namespace druvin::link
