#include "link/link.h"

#include <algorithm>
#include <thread>

#include "core/protocol.h"
#include "link/receiver.h"
#include "link/receiver_thread.h"

namespace druvin::link {

namespace {

// 115200 baud, 8 data bits, no parity, one stop bit, no flow control, no
// event or error character.
const LineSettings TesterLine{115200, Bits8, StopBits1, ParityNone, FlowNone};

} // namespace

Link::Link(std::shared_ptr<Driver> driver, LinkUi &ui, GuiPoster &poster)
    : receiver_(std::make_shared<Receiver>(std::move(driver), ui, poster)), unit_(receiver_->unit), ui_(ui)
{
}

Link::~Link()
{
    if (!shutDown_) {
        receiver_->quiet = true;
        shutdown();
    }
}

std::string Link::scanDescriptions(std::int32_t *index)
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

void Link::discover()
{
    if (shutDown_)
        return;
    PortOpen = false;
    if (unit_.CountDevices() != status::Ok)
        return;
    const std::string judged = scanDescriptions();
    DeviceFound = isTesterDescription(judged) ? Discovery::Tester : Discovery::NoTester;
    if (DeviceFound == Discovery::NoTester) {
        searchAfter(PortWarning::NotFound);
        return;
    }
    ui_.setStatus(PortStatus::Found);
    if (!open(judged)) {
        searchAfter(PortWarning::CannotOpen);
        return;
    }
    ui_.setStatus(PortStatus::Opened);
    showDeviceFile(true);
    if (unit_.ApplyLineSettings(TesterLine) != status::Ok) {
        searchAfter(PortWarning::CannotConfigure);
        return;
    }
    unit_.SetLatency(LatencyTimerMs);
    std::uint8_t latency = LatencyTimerMs;
    // Unread, it is taken to be the one asked for, the driver's default too.
    if (unit_.GetLatency(latency) != status::Ok)
        latency = LatencyTimerMs;
    quietWindow_ = quietWindow(latency);
    unit_.PurgeTransmit();
    startReceiver();
    ui_.setStatus(PortStatus::Configured);
    ui_.setStartEnabled(true);
}

void Link::searchAfter(PortWarning warning)
{
    ui_.showWarning(warning);
    SearchTick = 0;
    ui_.setSearchTimerEnabled(true);
}

bool Link::open(const std::string &wanted)
{
    PortOpen = false;
    // A handle whose first queue query failed is not covered by PortOpen;
    // left open it would keep the device busy for every later attempt.
    if (handleHeld_) {
        unit_.CloseDevice();
        handleHeld_ = false;
        showDeviceFile(false);
    }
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
    if (unit_.QueryQueueStatus() == status::Ok)
        PortOpen = true;
    return true;
}

void Link::searchTick()
{
    // A box open during a tick, or a click waiting for a silent line, runs a
    // nested event loop; ticks wait for it.
    if (shutDown_ || inTick_ || starting_)
        return;
    inTick_ = true;
    struct Leave {
        bool &flag;
        ~Leave() { flag = false; }
    } leave{inTick_};

    ++SearchTick;
    if (SearchTick == 1)
        ui_.setStatus(PortStatus::Searching);
    if (SearchTick == 5)
        ui_.setStatus(PortStatus::SearchBlink);
    if (SearchTick == 9)
        SearchTick = 0;
    close();
    if (unit_.CountDevices() != status::Ok)
        return;
    if (isTesterDescription(scanDescriptions())) {
        ui_.setStartEnabled(true);
        ui_.setSearchTimerEnabled(false);
        discover();
    } else {
        ui_.setStartEnabled(false);
    }
}

void Link::close()
{
    if (PortOpen) {
        unit_.CloseDevice();
        handleHeld_ = false;
        // At shut-down the window may be half gone.
        if (!shutDown_)
            showDeviceFile(false);
    }
    PortOpen = false;
}

void Link::showDeviceFile(bool open)
{
    deviceFile_.clear();
    // Only shown: a device that cannot name its file is still used.
    if (open && unit_.DeviceFile(deviceFile_) != status::Ok)
        deviceFile_.clear();
    ui_.setDeviceFile(deviceFile_);
}

RequestSent Link::requestDownload(std::chrono::milliseconds quietWait, std::optional<std::chrono::milliseconds> quiet)
{
    // A click during the wait's pass over pending events changes nothing.
    if (shutDown_ || starting_)
        return {};
    ui_.clearTable();
    bool silent = true;
    if (receiverThread_) {
        starting_ = true;
        silent = waitForQuietLine(quietWait, quiet.value_or(quietWindow_));
        starting_ = false;
        // Closed meanwhile, or the link was lost: the search has it now.
        if (shutDown_ || receiver_->StopReceiver)
            return {0, DownloadRequestLength, silent, receiver_->droppedBytes()};
    }
    receiver_->requestFreshBlock(receiverThread_ != nullptr);
    const std::uint64_t dropped = receiver_->droppedBytes();
    RequestSent sent = sendRequest();
    sent.lineQuiet = silent;
    sent.dropped = dropped;
    ui_.setProgress(0);
    return sent;
}

bool Link::waitForQuietLine(std::chrono::milliseconds quietWait, std::chrono::milliseconds quiet)
{
    receiver_->startDraining();
    const auto deadline = std::chrono::steady_clock::now() + quietWait;
    for (;;) {
        if (receiver_->drainedQuietFor(quiet))
            return true;
        if (receiver_->StopReceiver || std::chrono::steady_clock::now() >= deadline)
            return false;
        // A receiver waiting for a box or a decode queued before the click
        // reads nothing until the GUI thread has run it.
        if (receiver_->waitingForGui())
            ui_.processPendingEvents();
        ui_.waitingForQuietLine();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

RequestSent Link::sendRequest()
{
    std::copy(std::begin(DownloadRequestBytes), std::end(DownloadRequestBytes), unit_.outBuffer());
    RequestSent sent;
    sent.length = DownloadRequestLength;
    sent.written = unit_.WriteOutBuffer(sent.length);
    if (!sent.complete())
        ui_.processPendingEvents();
    return sent;
}

void Link::startReceiver()
{
    if (receiverThread_)
        endReceiver(std::chrono::milliseconds(1000), true);
    receiver_->StopReceiver = false;
    const unsigned serial = ++receiverSerial_;
    receiverThread_ = std::make_unique<ReceiverThread>(receiver_, serial, [this, serial] { receiverEnded(serial); });
}

void Link::endReceiver(std::chrono::milliseconds wait, bool pump)
{
    if (!receiverThread_)
        return;
    receiver_->StopReceiver = true;
    receiver_->wake();
    const auto deadline = std::chrono::steady_clock::now() + wait;
    const auto step = std::chrono::milliseconds(pump ? 5 : 0);
    while (!receiverThread_->waitFinished(pump ? step : wait) && std::chrono::steady_clock::now() < deadline)
        ui_.processPendingEvents();
    receiverThread_->release(std::chrono::milliseconds(0));
    receiverThread_.reset();
}

void Link::receiverEnded(unsigned serial)
{
    if (receiverThread_ && receiverThread_->serial() == serial) {
        // It posted this as its last act and is about to return.
        receiverThread_->release(std::chrono::milliseconds(1000));
        receiverThread_.reset();
    }
}

LinkState Link::state() const
{
    LinkState s;
    s.DeviceFound = DeviceFound;
    s.PortOpen = PortOpen;
    s.SearchTick = SearchTick;
    s.BlockPosition = receiver_->BlockPosition.load();
    s.receiverRunning = receiverRunning();
    s.StopReceiver = receiver_->StopReceiver.load();
    s.DeviceCount = unit_.deviceCount();
    s.description = unit_.BufferToDescription();
    s.deviceFile = deviceFile_;
    s.quietWindow = quietWindow_;
    return s;
}

void Link::shutdown(std::chrono::milliseconds wait)
{
    if (shutDown_)
        return;
    shutDown_ = true;
    receiver_->StopReceiver = true;
    receiver_->wake();
    receiver_->gui.close();
    if (!receiver_->quiet)
        ui_.processPendingEvents();
    endReceiver(wait, false);
    close();
}

} // namespace druvin::link
