// The access layer over the simulated tester: failure texts, the description
// buffer and the byte counts of reads and writes.
#include <gtest/gtest.h>

#include "support.h"

namespace druvin::link {
namespace {

using testing::RecordingBox;

// The expected calls further down, "SetBaudRate(115200)" and "SetDataCharacteristics(8,0,0)",
// follow from these values.
const LineSettings TesterLine{115200, Bits8, StopBits1, ParityNone, FlowNone};

// The members are built in the order they are declared, and each uses those before it: the clock
// goes into the tester, the tester into the faulty driver, and the unit refers to the driver and
// the box. Changing the order would hand over members not yet built.
struct Unit {
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<SimDriver> sim = std::make_shared<SimDriver>(testing::patternBlock(), clock);
    std::shared_ptr<testing::FaultyDriver> driver = std::make_shared<testing::FaultyDriver>(sim);
    RecordingBox box;
    D2XXUnit unit{*driver, box};

    // A failed ASSERT leaves only this helper. The test is marked as failed, but the lines after
    // the call still run.
    void open() { ASSERT_EQ(unit.OpenByDescription("FT232R USB UART"), status::Ok); }
};

TEST(D2XXUnitReport, TextForEveryStatus)
{
    // Status 4 has a text of its own without the routine's name, and 8 and 9 have no dash after
    // it. 18 is the first number past the named ones. 4000000000 does not fit a signed 32-bit
    // number, so it shows that the status is printed unsigned.
    const std::pair<Status, const char *> cases[] = {
        {1, "FT_Write - Invalid Handle..."},
        {2, "FT_Write - Device Not Found...."},
        {3, "FT_Write - Device Not Opened..."},
        {4, " Нет связи с портом !"},
        {5, "FT_Write - Insufficient Resources..."},
        {6, "FT_Write - Invalid Parameter ..."},
        {7, "FT_Write - Invalid baud rate ..."},
        {8, "FT_Write Device not opened for erase  ..."},
        {9, "FT_Write Device not opened for write ..."},
        {10, "FT_Write - Failed to write ..."},
        {11, "FT_Write - EEPROM read Failed ..."},
        {12, "FT_Write - EEPROM write failed ..."},
        {13, "FT_Write - EEPROM erase failed ..."},
        {14, "FT_Write - EEPROM not present ..."},
        {15, "FT_Write - EEPROM not programmed ..."},
        {16, "FT_Write - invalid Arguments ..."},
        {17, "FT_Write - other error  ..."},
        {18, "FT_Write - unknown error (status 18)"},
        {4000000000u, "FT_Write - unknown error (status 4000000000)"},
    };
    for (const auto &[st, text] : cases) {
        // A new box for each status, so the size of 1 counts this report alone.
        RecordingBox box;
        SimDriver sim;
        D2XXUnit unit(sim, box);
        unit.ReportDriverError("FT_Write", st);
        ASSERT_EQ(box.shown.size(), 1u) << st;
        EXPECT_EQ(box.shown[0], text) << st;
    }
}

TEST(D2XXUnitReport, SilentForSuccessOrWhenDisabled)
{
    Unit u;
    // Reporting is still on here, so it is the Ok status that keeps the box empty. The second call
    // has a real error and is silent because of the switch.
    u.unit.ReportDriverError("FT_Write", status::Ok);
    u.unit.setErrorReportEnabled(false);
    u.unit.ReportDriverError("FT_Write", status::IoError);
    EXPECT_TRUE(u.box.shown.empty());
}

TEST(D2XXUnitReport, LabelOfEachRoutine)
{
    struct Case {
        testing::FaultyDriver::Call call;
        std::function<Status(D2XXUnit &)> run;
        const char *text;
    };
    // The four line settings share one routine, and the label names the driver call that failed,
    // not the routine. WriteOutBuffer and ReadInBuffer return byte counts, so their 0 is turned
    // into 3, the number of DeviceNotOpened, and one comparison serves all cases.
    const Case cases[] = {
        {testing::FaultyDriver::Call::ListDevicesCount, [](D2XXUnit &u) { return u.CountDevices(); },
         "GetFTDeviceCount - Device Not Opened..."},
        {testing::FaultyDriver::Call::Close, [](D2XXUnit &u) { return u.CloseDevice(); },
         "FT_Close - Device Not Opened..."},
        {testing::FaultyDriver::Call::Purge, [](D2XXUnit &u) { return u.PurgeTransmit(); },
         "FT_Purge TX - Device Not Opened..."},
        {testing::FaultyDriver::Call::SetBaudRate, [](D2XXUnit &u) { return u.ApplyLineSettings(TesterLine); },
         "FT_SetBaudRate - Device Not Opened..."},
        {testing::FaultyDriver::Call::SetDataCharacteristics,
         [](D2XXUnit &u) { return u.ApplyLineSettings(TesterLine); },
         "FT_SetDataCharacteristics - Device Not Opened..."},
        {testing::FaultyDriver::Call::SetFlowControl, [](D2XXUnit &u) { return u.ApplyLineSettings(TesterLine); },
         "FT_SetFlowControl - Device Not Opened..."},
        {testing::FaultyDriver::Call::SetChars, [](D2XXUnit &u) { return u.ApplyLineSettings(TesterLine); },
         "FT_SetChars - Device Not Opened..."},
        {testing::FaultyDriver::Call::GetQueueStatus, [](D2XXUnit &u) { return u.QueryQueueStatus(); },
         "FT_GetQueueStatus - Device Not Opened..."},
        {testing::FaultyDriver::Call::Write, [](D2XXUnit &u) { return u.WriteOutBuffer(4) == 0 ? 3u : 0u; },
         "FT_Write - Device Not Opened..."},
        {testing::FaultyDriver::Call::Read, [](D2XXUnit &u) { return u.ReadInBuffer(4) == 0 ? 3u : 0u; },
         "FT_Read - Device Not Opened..."},
    };
    for (const auto &c : cases) {
        Unit u;
        u.open();
        u.driver->failCall(c.call, status::DeviceNotOpened);
        EXPECT_EQ(c.run(u.unit), status::DeviceNotOpened) << c.text;
        // Exactly one box: the routine reports the failure once and adds no second text of its
        // own.
        EXPECT_EQ(u.box.shown, std::vector<std::string>{c.text});
    }
}

TEST(D2XXUnitLine, SettingsGoOutInOrderUpToTheFirstFailure)
{
    Unit u;
    u.open();
    // Two values are changed from the usual settings so that SetChars has something to show: they
    // appear as the first and last numbers of "SetChars(5,0,0,1)".
    LineSettings line = TesterLine;
    line.EventChar = 5;
    line.ErrorCharEnabled = true;
    ASSERT_EQ(u.unit.ApplyLineSettings(line), status::Ok);
    const std::vector<std::string> all = {"SetBaudRate(115200)", "SetDataCharacteristics(8,0,0)",
                                          "SetFlowControl(0,17,19)", "SetChars(5,0,0,1)"};
    auto log = u.driver->callLog();
    // Opening the device is in the log as well, so only the last four entries are compared.
    EXPECT_EQ(std::vector<std::string>(log.end() - 4, log.end()), all);

    u.driver->failCall(testing::FaultyDriver::Call::SetFlowControl, status::OtherError, 1);
    EXPECT_EQ(u.unit.ApplyLineSettings(TesterLine), status::OtherError);
    log = u.driver->callLog();
    // The forced failure leaves no entry in the log, so the log ends with the call before it. Had
    // the routine gone on, SetChars would stand last.
    EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()),
              (std::vector<std::string>{"SetBaudRate(115200)", "SetDataCharacteristics(8,0,0)"}));
    EXPECT_EQ(u.box.shown, std::vector<std::string>{"FT_SetFlowControl - other error  ..."});
}

TEST(D2XXUnitReport, UnlabelledRoutinesNeverReport)
{
    Unit u;
    // The status still reaches the caller. For these three routines the return value is the only
    // sign of a failure, so it must be checked.
    u.driver->failCall(testing::FaultyDriver::Call::ListDevicesByIndex, status::OtherError);
    u.driver->failCall(testing::FaultyDriver::Call::OpenEx, status::OtherError);
    u.driver->failCall(testing::FaultyDriver::Call::SetLatencyTimer, status::OtherError);
    EXPECT_EQ(u.unit.DescriptionByIndex(0), status::OtherError);
    EXPECT_EQ(u.unit.OpenByDescription("FT232R USB UART"), status::OtherError);
    EXPECT_EQ(u.unit.SetLatency(16), status::OtherError);
    EXPECT_TRUE(u.box.shown.empty());
}

TEST(D2XXUnitDescription, ToBufferCutsAt49)
{
    Unit u;
    // Filled with a visible character to show which bytes the call writes. The empty text writes
    // just its NUL at index 0 and leaves the 'x' at index 1.
    u.unit.descriptionBuffer().fill('x');
    u.unit.DescriptionToBuffer("");
    EXPECT_EQ(u.unit.descriptionBuffer()[0], '\0');
    EXPECT_EQ(u.unit.descriptionBuffer()[1], 'x');

    const std::string sixty(60, 'a');
    // Of 60 characters the first 49 go to indexes 0 to 48, and the NUL takes index 49.
    u.unit.DescriptionToBuffer(sixty);
    EXPECT_EQ(std::string(u.unit.descriptionBuffer().data(), 49), std::string(49, 'a'));
    EXPECT_EQ(u.unit.descriptionBuffer()[49], '\0');

    u.unit.DescriptionToBuffer("UB232R");
    EXPECT_EQ(u.unit.BufferToDescription(), "UB232R");
}

TEST(D2XXUnitDescription, FromBufferWithoutNulGivesItsFirst49)
{
    Unit u;
    // No NUL anywhere, so the text has no end of its own.
    u.unit.descriptionBuffer().fill('z');
    EXPECT_EQ(u.unit.BufferToDescription(), std::string(49, 'z'));
    // Reading the description changes the buffer: the NUL is put at index 49, which bounds the
    // text to 49 characters.
    EXPECT_EQ(u.unit.descriptionBuffer()[49], '\0');
}

TEST(D2XXUnitDescription, ByIndexKeepsAtMost49)
{
    Unit u;
    // Two devices, so index 1 is the last valid one and index 2 gives DeviceNotFound.
    u.sim->setDevices({"FT232R USB UART", std::string(64, 'd')});
    ASSERT_EQ(u.unit.DescriptionByIndex(1), status::Ok);
    EXPECT_EQ(u.unit.BufferToDescription(), std::string(49, 'd'));
    EXPECT_EQ(u.unit.DescriptionByIndex(2), status::DeviceNotFound);
}

TEST(D2XXUnitDescription, OpensALongDescriptionByItsFirst49)
{
    Unit u;
    const std::string name49(49, 'n');
    u.sim->setDevices({name49});
    // The name goes through the description buffer, which cuts it to 49 characters. What is left
    // equals the device's name, so the open succeeds and the log shows the cut name.
    EXPECT_EQ(u.unit.OpenByDescription(name49 + "tail beyond the buffer"), status::Ok);
    EXPECT_EQ(u.driver->callLog().back(), "OpenEx(" + name49 + ")");
}

TEST(D2XXUnitCounts, FailedReadClaimsOneByteOnlyWhenOneWasAsked)
{
    // Asked for 1 byte, a failed read returns 1; asked for 5, it returns 0. A result of 1 is
    // therefore no proof that a byte came.
    for (auto [asked, expected] : {std::pair<std::uint32_t, std::uint32_t>{1, 1}, {5, 0}}) {
        Unit u;
        u.open();
        u.driver->failCall(testing::FaultyDriver::Call::Read, status::OtherError);
        EXPECT_EQ(u.unit.ReadInBuffer(asked), expected) << asked;
    }
}

TEST(D2XXUnitCounts, FailedWriteReturnsZero)
{
    Unit u;
    u.open();
    u.driver->failCall(testing::FaultyDriver::Call::Write, status::IoError);
    // Here 0 does mean that nothing went out, unlike the single-byte read above.
    EXPECT_EQ(u.unit.WriteOutBuffer(4), 0u);
    EXPECT_EQ(u.box.shown, std::vector<std::string>{" Нет связи с портом !"});
}

TEST(D2XXUnitCounts, ReadAndWriteMoveTheBuffers)
{
    Unit u;
    u.open();
    // The bytes written below are a valid request. With answers switched off no block follows, and
    // the three bytes sent by hand are all that wait.
    u.sim->setAnswering(false);
    const std::uint8_t request[] = {128, 50, 77, 32};
    std::copy(std::begin(request), std::end(request), u.unit.outBuffer());
    EXPECT_EQ(u.unit.WriteOutBuffer(4), 4u);
    EXPECT_EQ(u.driver->written(), std::vector<std::uint8_t>(std::begin(request), std::end(request)));
    u.sim->send({9, 8, 7});
    // The line carries about 11.5 bytes in 1 ms, so the three bytes have arrived by then.
    u.clock->advanceMillis(1);
    // The query comes first because it is what fills bytesWaiting(), which then sets the size of
    // the read.
    ASSERT_EQ(u.unit.QueryQueueStatus(), status::Ok);
    ASSERT_EQ(u.unit.bytesWaiting(), 3u);
    EXPECT_EQ(u.unit.ReadInBuffer(u.unit.bytesWaiting()), 3u);
    EXPECT_EQ(std::vector<std::uint8_t>(u.unit.inBuffer(), u.unit.inBuffer() + 3),
              (std::vector<std::uint8_t>{9, 8, 7}));
    EXPECT_TRUE(u.box.shown.empty());
}

TEST(D2XXUnitHandle, CloseLeavesTheHandleAndPassesItAgain)
{
    Unit u;
    u.open();
    const Handle h = u.unit.deviceHandle();
    EXPECT_EQ(u.unit.CloseDevice(), status::Ok);
    EXPECT_EQ(u.unit.deviceHandle(), h);
    // The unit does not remember that it was closed. It passes the old handle on, and the driver
    // refuses it; the one box below comes from this second call.
    EXPECT_EQ(u.unit.CloseDevice(), status::InvalidHandle);
    EXPECT_EQ(u.unit.deviceHandle(), h);
    EXPECT_EQ(u.box.shown, std::vector<std::string>{"FT_Close - Invalid Handle..."});
}

} // namespace
} // namespace druvin::link
