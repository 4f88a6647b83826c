// The link without a window: connect, then one download that returns the
// block or says what became of it.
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

TEST(BlockingLink, DownloadsTheBlock)
{
    auto sim = std::make_shared<SimDriver>(testing::patternBlock(3));
    BlockingLink link(sim);
    ASSERT_TRUE(link.connect());
    EXPECT_EQ(link.state().description, "FT232R USB UART");
    const Download got = link.download(Clock::now() + Plenty);
    ASSERT_EQ(got.outcome, Outcome::Block);
    EXPECT_EQ(got.block, testing::patternBlock(3));
    EXPECT_EQ(got.progress, BlockLength);
    EXPECT_TRUE(got.reports.empty());
    link.shutdown();
}

TEST(BlockingLink, ConnectSaysWhyNot)
{
    auto sim = std::make_shared<SimDriver>(testing::patternBlock());
    sim->setDevices({});
    BlockingLink none(sim);
    EXPECT_FALSE(none.connect());
    EXPECT_EQ(none.state().DeviceFound, Discovery::NoTester);
    EXPECT_EQ(none.reports(), std::vector<std::string>{"Не могу найти порт !"});

    auto faulty = std::make_shared<FaultyDriver>(std::make_shared<SimDriver>(testing::patternBlock()));
    faulty->failCall(FaultyDriver::Call::SetBaudRate, status::InvalidBaudRate, 1);
    BlockingLink unset(faulty);
    EXPECT_FALSE(unset.connect());
    EXPECT_EQ(unset.state().DeviceFound, Discovery::Tester);
    EXPECT_EQ(unset.reports(),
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
        c.fault(*sim, *faulty);
        const auto wait = c.outcome == Outcome::TimedOut ? std::chrono::milliseconds(300) : Plenty;
        const Download got = link.download(Clock::now() + wait);
        EXPECT_EQ(got.outcome, c.outcome);
        EXPECT_EQ(got.reports, c.reports);
        EXPECT_TRUE(got.block.empty());
    }
}

} // namespace
} // namespace druvin::link
