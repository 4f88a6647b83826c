#include "link/connector.h"

#include <algorithm>
#include <iterator>

#include "core/protocol.h"

namespace druvin::link {

namespace {

// 115200 baud, 8 data bits, no parity, one stop bit, no flow control, no
// event or error character.
const LineSettings TesterLine{115200, Bits8, StopBits1, ParityNone, FlowNone};

} // namespace

std::string Connector::scanDescriptions(std::int32_t *index)
{
    std::string current;
    std::int32_t at = -1;
    for (std::int32_t i = 0; i < unit_.deviceCount(); ++i)
        if (unit_.DescriptionByIndex(static_cast<std::uint32_t>(i)) == status::Ok) {
            current = unit_.BufferToDescription();
            at = i;
        }
    if (index)
        *index = at;
    return current;
}

Discovery Connector::find()
{
    PortOpen = false;
    if (unit_.CountDevices() != status::Ok)
        return Discovery::NotListed;
    judged_ = scanDescriptions();
    DeviceFound = isTesterDescription(judged_) ? Discovery::Tester : Discovery::NoTester;
    return DeviceFound;
}

bool Connector::open(const std::string &wanted)
{
    PortOpen = false;
    releaseHeld();
    if (unit_.CountDevices() != status::Ok)
        return false;
    // The very device that was judged: with several bridges of one
    // description, opening by description would take the first of them.
    std::int32_t judged = -1;
    if (scanDescriptions(&judged) != wanted || judged < 0)
        return false;
    if (unit_.OpenByIndex(static_cast<std::uint32_t>(judged)) != status::Ok)
        return false;
    handleHeld_ = true;
    opened_ = wanted;
    if (unit_.QueryQueueStatus() == status::Ok)
        PortOpen = true;
    return true;
}

bool Connector::releaseHeld()
{
    // Left open it would keep the device busy for every later attempt.
    if (!handleHeld_)
        return false;
    unit_.CloseDevice();
    handleHeld_ = false;
    return true;
}

bool Connector::configure()
{
    if (unit_.ApplyLineSettings(TesterLine) != status::Ok)
        return false;
    unit_.SetLatency(LatencyTimerMs);
    std::uint8_t latency = LatencyTimerMs;
    // Unread, it is taken to be the one asked for, the driver's default too.
    if (unit_.GetLatency(latency) != status::Ok)
        latency = LatencyTimerMs;
    quietWindow_ = link::quietWindow(latency);
    unit_.PurgeTransmit();
    return true;
}

bool Connector::close()
{
    const bool wasOpen = PortOpen;
    if (PortOpen) {
        unit_.CloseDevice();
        handleHeld_ = false;
    }
    PortOpen = false;
    return wasOpen;
}

RequestSent Connector::sendRequest()
{
    std::copy(std::begin(DownloadRequestBytes), std::end(DownloadRequestBytes), unit_.outBuffer());
    RequestSent sent;
    sent.length = static_cast<std::uint32_t>(DownloadRequestLength);
    sent.written = unit_.WriteOutBuffer(sent.length);
    return sent;
}

TesterIdentity Connector::identify()
{
    TesterIdentity tester;
    if (!PortOpen)
        return tester;
    tester.description = opened_;
    // Not knowing them costs the download nothing.
    if (unit_.SerialNumber(tester.serial) != status::Ok)
        tester.serial.clear();
    if (unit_.DeviceFile(tester.deviceFile) != status::Ok)
        tester.deviceFile.clear();
    return tester;
}

LinkState Connector::state() const
{
    LinkState s;
    s.DeviceFound = DeviceFound;
    s.PortOpen = PortOpen;
    s.DeviceCount = unit_.deviceCount();
    s.description = unit_.BufferToDescription();
    s.quietWindow = quietWindow_;
    return s;
}

} // namespace druvin::link
