/*
 * Works as a state machine on the GUI thread, moved on by two timers. A failed discovery that
 * warns arms the search timer, whose ticks try again once a tester is listed; a successful one
 * starts a receiver thread. A download request first has that thread drain the line, then
 * quiet-timer ticks send it on silence or timeout, or give it up if the link is lost. One Receiver
 * object serves successive threads, so its stop flag must be cleared before each start.
 */
#include "link/link.h"

#include "core/protocol.h"
#include "link/receiver.h"
#include "link/receiver_thread.h"

namespace druvin::link {

Link::Link(std::shared_ptr<Driver> driver, LinkUi &ui, GuiPoster &poster)
    : receiver_(std::make_shared<Receiver>(std::move(driver), ui, poster)), unit_(receiver_->unit), ui_(ui),
      connector_(unit_)
{
}

Link::~Link()
{
    if (!shutDown_) {
        // Must be set before shutdown(), which reads it to decide whether pending events may still
        // run.
        receiver_->quiet = true;
        shutdown();
    }
}

void Link::discover()
{
    if (shutDown_)
        return;
    const Discovery found = connector_.find();
    if (found == Discovery::NotListed)
        return;
    if (found == Discovery::NoTester) {
        searchAfter(PortWarning::NotFound);
        return;
    }
    ui_.setStatus(PortStatus::Found);
    if (!open(connector_.judged())) {
        searchAfter(PortWarning::CannotOpen);
        return;
    }
    ui_.setStatus(PortStatus::Opened);
    showDeviceFile(true);
    if (!connector_.configure()) {
        searchAfter(PortWarning::CannotConfigure);
        return;
    }
    // Started before the button is enabled, so that a click finds a receiver to drain the line.
    startReceiver();
    ui_.setStatus(PortStatus::Configured);
    ui_.setStartEnabled(true);
}

void Link::searchAfter(PortWarning warning)
{
    ui_.showWarning(warning);
    // Reset once the box has closed, so the next tick counts as 1 and shows Searching.
    SearchTick = 0;
    ui_.setSearchTimerEnabled(true);
}

bool Link::open(const std::string &wanted)
{
    if (connector_.releaseHeld())
        showDeviceFile(false);
    return connector_.open(wanted);
}

void Link::searchTick()
{
    if (shutDown_ || inTick_ || waiting_)
        return;
    inTick_ = true;
    // Clears the flag on every way out, early returns included. It stays set through discover(),
    // whose warning box can let further ticks in.
    struct Leave {
        bool &flag;
        ~Leave() { flag = false; }
    } leave{inTick_};

    ++SearchTick;
    if (SearchTick == 1)
        ui_.setStatus(PortStatus::Searching);
    if (SearchTick == 5)
        ui_.setStatus(PortStatus::SearchBlink);
    // The blink repeats every nine ticks: Searching at 1, SearchBlink at 5, back to 0 at 9. At 100
    // ms a tick that is 900 ms.
    if (SearchTick == 9)
        SearchTick = 0;
    close();
    if (unit_.CountDevices() != status::Ok)
        return;
    if (isTesterDescription(connector_.scanDescriptions())) {
        ui_.setStartEnabled(true);
        ui_.setSearchTimerEnabled(false);
        discover();
    } else {
        ui_.setStartEnabled(false);
    }
}

void Link::close()
{
    // At shut-down the window may be half gone.
    if (connector_.close() && !shutDown_)
        showDeviceFile(false);
}

void Link::showDeviceFile(bool open)
{
    deviceFile_.clear();
    // Only shown: a device that cannot name its file is still used.
    if (open && unit_.DeviceFile(deviceFile_) != status::Ok)
        deviceFile_.clear();
    ui_.setDeviceFile(deviceFile_);
}

void Link::requestDownload(std::chrono::milliseconds quietWait, std::optional<std::chrono::milliseconds> quiet)
{
    if (shutDown_ || waiting_)
        return;
    ui_.clearTable();
    if (!receiverThread_) {
        send(true);
        return;
    }
    receiver_->startDraining();
    waiting_ = Waiting{std::chrono::steady_clock::now() + quietWait, quiet};
    // State that the window's timer advances rather than a wait in the
    // click: the window keeps answering, and a tester may take seconds to
    // finish what it was sending.
    ui_.setQuietTimerEnabled(true);
    // With a quietWait of zero the deadline has already passed here, so the request goes out
    // without a timer tick.
    requestTick();
}

void Link::requestTick()
{
    if (!waiting_ || shutDown_)
        return;
    const bool silent = receiver_->drainedQuiet(waiting_->quiet);
    // Lost meanwhile: the search has it now.
    const bool lost = receiver_->StopReceiver;
    if (!silent && !lost && std::chrono::steady_clock::now() < waiting_->deadline)
        return;
    // Cleared before send(), which may run pending events: a nested requestTick() then finds
    // nothing waiting and cannot send twice.
    waiting_.reset();
    ui_.setQuietTimerEnabled(false);
    if (lost) {
        lastRequest_ = {0, static_cast<std::uint32_t>(DownloadRequestLength), silent, receiver_->droppedBytes()};
        return;
    }
    send(silent);
}

void Link::send(bool lineQuiet)
{
    // Has to precede sendRequest(): it ends the drain, so that bytes of the reply are assembled
    // rather than dropped.
    receiver_->requestFreshBlock(receiverThread_ != nullptr);
    const std::uint64_t dropped = receiver_->droppedBytes();
    lastRequest_ = connector_.sendRequest();
    // The one pass over pending events a request that did not go out whole
    // is followed by.
    if (!lastRequest_.complete())
        ui_.processPendingEvents();
    lastRequest_.lineQuiet = lineQuiet;
    lastRequest_.dropped = dropped;
    ui_.setProgress(0);
}

void Link::startReceiver()
{
    if (receiverThread_)
        endReceiver(std::chrono::milliseconds(1000), true);
    receiver_->StopReceiver = false;
    receiver_->setQuietWindow(connector_.quietWindow());
    // Numbers each thread, so that a late end notice from thread 1 leaves thread 2 alone in
    // receiverEnded().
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
    // With pump, waits in 5 ms slices and runs GUI work between them, which a receiver blocked in
    // a hand-over needs. Without it, one call takes the whole wait.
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
    LinkState s = connector_.state();
    s.SearchTick = SearchTick;
    s.BlockPosition = receiver_->BlockPosition.load();
    s.receiverRunning = receiverRunning();
    s.StopReceiver = receiver_->StopReceiver.load();
    s.deviceFile = deviceFile_;
    return s;
}

void Link::shutdown(std::chrono::milliseconds wait)
{
    if (shutDown_)
        return;
    // Set first, so that ticks and clicks delivered by the event pass below return at once.
    shutDown_ = true;
    // A request still waiting is given up; the window may be half gone.
    waiting_.reset();
    receiver_->StopReceiver = true;
    receiver_->wake();
    // Comes before endReceiver(), which does not pump here: a receiver waiting for queued work is
    // let go. Queued end notices, which hold a pointer to this Link, are dropped too.
    receiver_->gui.close();
    if (!receiver_->quiet)
        ui_.processPendingEvents();
    endReceiver(wait, false);
    close();
}

} // namespace druvin::link
