// Finding, opening and configuring the tester, and the search while it is
// missing.
#include <gtest/gtest.h>

#include "support.h"

namespace druvin::link {
namespace {

using testing::LinkRig;

// Runs the link's discovery against a FaultyDriver around a simulated bridge and compares driver
// calls, UI events and link state. discover() makes one attempt: it lists the devices, judges the
// last readable description, opens the port, sets the line up and starts the receiver. With no
// tester, or one that cannot be opened or set up, it warns and arms a timer; the tests then call
// searchTick() by hand in the timer's place. Faults have to be armed before the call they are
// meant to hit, and events are cleared where only a later step matters.
TEST(Discovery, ConnectsAndConfiguresTheLine)
{
    LinkRig rig;
    rig.link->discover();
    // Queue queries and reads are not in this list: FaultyDriver only counts them, so the
    // receiver's polling cannot disturb the comparison.
    EXPECT_EQ(
        rig.driver->callLog(),
        (std::vector<std::string>{"ListDevices", "ListDevices(0)", // List_Devs
                                  "ListDevices", "ListDevices(0)", // OpenPort
                                  "Open(0)", "SetBaudRate(115200)", "SetDataCharacteristics(8,0,0)",
                                  "SetFlowControl(0,17,19)", "SetChars(0,0,0,0)", "SetLatencyTimer(16)", "GetLatencyTimer",
                                  "Purge(2)"}));
    EXPECT_EQ(rig.ui.events, (std::vector<std::string>{"status: Порт найден !", "status: Порт открыт !", "device:sim0",
                                                       "status: Порт настроен !", "start:on"}));
    EXPECT_TRUE(rig.link->state().PortOpen);
    EXPECT_EQ(rig.link->state().DeviceFound, Discovery::Tester);
    EXPECT_TRUE(rig.link->receiverRunning());
    EXPECT_FALSE(rig.link->state().StopReceiver);
    // The simulated bridge hands bytes on once a packet's wire time.
    EXPECT_EQ(rig.link->state().quietWindow, std::chrono::milliseconds(2 * 6 + 4));
}

// Only the last description that could be read decides, and it must match character for character:
// other case or a trailing blank rules it out. With "FT232R USB UART" before "Dual RS232" the
// second decides and nothing is found; if index 1 cannot be read, the first is the last readable
// one and the tester is found.
TEST(Discovery, JudgesTheLastReadableDescriptionExactly)
{
    struct Case {
        std::vector<std::string> devices;
        // -1 leaves every description readable.
        int failingIndex;
        bool found;
    };
    const Case cases[] = {
        {{"UB232R"}, -1, true},
        {{"FT232R USB UART"}, -1, true},
        {{"MM232R USB MODULE"}, -1, true},
        {{"FT245R USB FIFO"}, -1, true},
        {{"ft232r usb uart"}, -1, false},
        {{"FT232R USB UART "}, -1, false},
        {{"FT232R"}, -1, false},
        {{}, -1, false},
        {{"FT232R USB UART", "Dual RS232"}, -1, false},
        {{"Dual RS232", "FT232R USB UART"}, -1, true},
        {{"FT232R USB UART", "Dual RS232"}, 1, true},
        {{"UB232R", "UB232R"}, -1, true},
        {{"UB232R"}, 0, false},
    };
    for (const auto &c : cases) {
        LinkRig rig;
        rig.sim->setDevices(c.devices);
        if (c.failingIndex >= 0)
            rig.driver->failDescriptionAt(static_cast<std::uint32_t>(c.failingIndex), status::DeviceNotFound);
        rig.link->discover();
        // The cases share one loop, so each message names its device list and failing index.
        const std::string which = ::testing::PrintToString(c.devices) + " failing " + std::to_string(c.failingIndex);
        EXPECT_EQ(rig.link->state().DeviceFound, c.found ? Discovery::Tester : Discovery::NoTester) << which;
        EXPECT_EQ(rig.link->receiverRunning(), c.found) << which;
        EXPECT_EQ(rig.ui.warnings,
                  c.found ? std::vector<std::string>{} : std::vector<std::string>{"Не могу найти порт !"})
            << which;
    }
}

TEST(Discovery, NoDeviceWarnsThenSearchesAndBlinks)
{
    LinkRig rig;
    rig.sim->setDevices({});
    rig.link->discover();
    // The timer is armed only once the box is closed.
    EXPECT_EQ(rig.ui.events, (std::vector<std::string>{"warning:Не могу найти порт !", "timer:on"}));
    EXPECT_EQ(rig.link->state().SearchTick, 0);
    EXPECT_FALSE(rig.ui.startEnabled);

    const char *const search = " Поиск порта !";
    const char *const blank = "             !";
    // Four ticks show the text and five blank it, a cycle of nine: the tenth shows the text again,
    // and the counter, 0 before the first tick, then stands at 1.
    const char *const expected[] = {search, search, search, search, blank, blank, blank, blank, blank, search};
    for (int tick = 0; tick < 10; ++tick) {
        rig.link->searchTick();
        EXPECT_EQ(rig.ui.status, expected[tick]) << "tick " << tick + 1;
    }
    EXPECT_EQ(rig.link->state().SearchTick, 1);
    EXPECT_FALSE(rig.ui.startEnabled);
    EXPECT_TRUE(rig.ui.timerEnabled);
}

TEST(Discovery, ATickThatFindsTheTesterConnects)
{
    LinkRig rig;
    rig.sim->setDevices({});
    rig.link->discover();
    // This fruitless tick already puts the search text up, so the tick that finds the tester adds
    // no status event for it.
    rig.link->searchTick();
    rig.sim->setDevices({"Dual RS232", "FT245R USB FIFO"});
    rig.ui.events.clear();
    rig.link->searchTick();
    // The timer is stopped before the connection is made; the second start:on comes at its end, as
    // in a plain discover(). The tester is second in the list, hence sim1.
    EXPECT_EQ(rig.ui.events,
              (std::vector<std::string>{"start:on", "timer:off", "status: Порт найден !", "status: Порт открыт !",
                                        "device:sim1", "status: Порт настроен !", "start:on"}));
    EXPECT_TRUE(rig.link->receiverRunning());
}

// A failed count is not treated like a count of zero: it gives one error, no warning and no timer,
// so no search begins.
TEST(Discovery, CountFailureEndsDiscoveryWithoutSearching)
{
    LinkRig rig;
    rig.driver->failCall(testing::FaultyDriver::Call::ListDevicesCount, status::DeviceNotFound);
    rig.link->discover();
    EXPECT_EQ(rig.ui.events, std::vector<std::string>{"error:GetFTDeviceCount - Device Not Found...."});
    EXPECT_FALSE(rig.link->receiverRunning());
}

TEST(Discovery, CountFailureInATickKeepsSearching)
{
    LinkRig rig;
    rig.sim->setDevices({});
    rig.link->discover();
    // Armed after discover(), or the single failure would hit the count made there and end
    // discovery before the timer was on.
    rig.driver->failCall(testing::FaultyDriver::Call::ListDevicesCount, status::InsufficientResources, 1);
    rig.ui.events.clear();
    rig.link->searchTick();
    EXPECT_EQ(rig.ui.events, (std::vector<std::string>{"status: Поиск порта !",
                                                       "error:GetFTDeviceCount - Insufficient Resources..."}));
    EXPECT_TRUE(rig.ui.timerEnabled);
}

// The open fault does not run out, so the tick goes through the whole attempt again: timer off,
// warning, timer on.
TEST(Discovery, AnUnopenableTesterWarnsAgainOnEveryTick)
{
    LinkRig rig;
    rig.driver->failCall(testing::FaultyDriver::Call::Open, status::DeviceNotOpened);
    rig.link->discover();
    EXPECT_EQ(rig.ui.events,
              (std::vector<std::string>{"status: Порт найден !", "warning: Не могу открыть порт !", "timer:on"}));
    rig.ui.events.clear();
    rig.link->searchTick();
    EXPECT_EQ(rig.ui.events,
              (std::vector<std::string>{"status: Поиск порта !", "start:on", "timer:off", "status: Порт найден !",
                                        "warning: Не могу открыть порт !", "timer:on"}));
    // Found, so kn_Start stays enabled although nothing is open.
    EXPECT_TRUE(rig.ui.startEnabled);
    EXPECT_FALSE(rig.link->receiverRunning());
    // An injected failure returns before the wrapped driver is asked, so no handle came into
    // being.
    EXPECT_EQ(rig.driver->openHandles(), 0);
}

// The port is already open when the setting fails, and it stays open. The next tick has to close
// that handle before opening a new one, or two would be held.
TEST(Discovery, LineSettingFailureLeavesTheHandleForTheNextTick)
{
    LinkRig rig;
    // Fails once only, so the same setting succeeds in the tick.
    rig.driver->failCall(testing::FaultyDriver::Call::SetDataCharacteristics, status::InvalidParameter, 1);
    rig.link->discover();
    EXPECT_EQ(rig.ui.warnings, std::vector<std::string>{"Не могу настроить порт !"});
    EXPECT_EQ(rig.ui.errors, std::vector<std::string>{"FT_SetDataCharacteristics - Invalid Parameter ..."});
    EXPECT_TRUE(rig.ui.timerEnabled);
    EXPECT_TRUE(rig.link->state().PortOpen);
    EXPECT_EQ(rig.driver->openHandles(), 1);
    EXPECT_FALSE(rig.link->receiverRunning());

    rig.link->searchTick();
    // One copy for all the searches: callLog() returns by value, and the iterators below must
    // belong to the same vector.
    const auto log = rig.driver->callLog();
    const auto close = std::find(log.begin(), log.end(), "Close");
    ASSERT_NE(close, log.end());
    // Searched from Close onwards, because the log already holds the Open(0) made by discover().
    EXPECT_LT(close - log.begin(), std::find(close, log.end(), "Open(0)") - log.begin());
    EXPECT_EQ(rig.driver->openHandles(), 1);
    EXPECT_TRUE(rig.link->receiverRunning());
}

// The failed query is reported and leaves PortOpen false, yet the line is set up and the receiver
// started. PortOpen alone therefore does not tell whether a receiver is running.
TEST(Discovery, FirstQueueQueryFailureConnectsWithoutPortOpen)
{
    LinkRig rig;
    rig.driver->failCall(testing::FaultyDriver::Call::GetQueueStatus, status::OtherError, 1);
    rig.link->discover();
    EXPECT_EQ(rig.ui.errors, std::vector<std::string>{"FT_GetQueueStatus - other error  ..."});
    EXPECT_FALSE(rig.link->state().PortOpen);
    EXPECT_EQ(rig.ui.status, " Порт настроен !");
    EXPECT_TRUE(rig.link->receiverRunning());
}

// Three calls fail, but a single error is shown and the connection is completed.
TEST(Discovery, PurgeAndLatencyFailuresDoNotStopTheConnection)
{
    LinkRig rig;
    rig.driver->failCall(testing::FaultyDriver::Call::Purge, status::IoError, 1);
    rig.driver->failCall(testing::FaultyDriver::Call::SetLatencyTimer, status::OtherError, 1);
    rig.driver->failCall(testing::FaultyDriver::Call::GetLatencyTimer, status::IoError, 1);
    rig.link->discover();
    EXPECT_EQ(rig.ui.errors, std::vector<std::string>{" Нет связи с портом !"});
    EXPECT_TRUE(rig.link->receiverRunning());
    EXPECT_TRUE(rig.ui.startEnabled);
    // Unread, the timer is the one asked for.
    EXPECT_EQ(rig.link->state().quietWindow, quietWindow(LatencyTimerMs));
}

// The failure is injected ahead of the wrapped Close, so this judges the link's own state:
// PortOpen must drop even though the driver refused.
TEST(Discovery, CloseFailureStillForgetsThePort)
{
    LinkRig rig;
    rig.connect();
    rig.driver->failCall(testing::FaultyDriver::Call::Close, status::InvalidHandle, 1);
    rig.link->shutdown();
    EXPECT_EQ(rig.ui.errors, std::vector<std::string>{"FT_Close - Invalid Handle..."});
    EXPECT_FALSE(rig.link->state().PortOpen);
}

} // namespace
} // namespace druvin::link
