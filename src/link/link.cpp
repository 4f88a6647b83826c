#include "link.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>

#include "block_assembler.h"

namespace druvin::link {

// Everything the receiver thread touches. Shared, so that a receiver that
// outlives its Link (it could not be stopped in time) still has it.
struct Link::Core : ErrorBox, std::enable_shared_from_this<Link::Core> {
    Core(std::shared_ptr<Driver> d, LinkUi &u, GuiPoster &p)
        : driver(std::move(d)), unit(*driver, *this), ui(&u), poster(&p), guiThread(std::this_thread::get_id())
    {
    }

    std::shared_ptr<Driver> driver;
    D2XXUnit unit;
    LinkUi *ui;
    GuiPoster *poster;
    std::thread::id guiThread;
    Link *owner = nullptr;

    std::mutex m;
    std::condition_variable cv;
    // Set at shut-down: nothing more reaches the window, and a receiver
    // waiting for a hand-over is let go.
    bool closed = false;
    // Shut down by the destructor: the window may be half gone.
    bool quiet = false;

    std::atomic<bool> StopReceiver{false};
    BlockAssembler assembler;
    // The assembler's position, for readers on other threads.
    std::atomic<std::int32_t> BlockPosition{0};
    // kn_StartClick asks for a fresh block by raising the generation; the
    // receiver applies it between bytes. Progress posted under an older
    // generation is stale and dropped.
    std::atomic<std::uint32_t> requestedGeneration{0};
    std::uint32_t appliedGeneration = 0;
    int postedProgress = 0;

    void showDriverError(const std::string &text) override
    {
        if (std::this_thread::get_id() == guiThread) {
            if (!quiet)
                ui->showDriverError(text);
            return;
        }
        handOff([this, text] { ui->showDriverError(text); }, true);
    }

    // Runs `effect` on the GUI thread without waiting for it.
    void post(std::function<void()> effect)
    {
        std::lock_guard<std::mutex> lock(m);
        if (closed)
            return;
        poster->post([self = shared_from_this(), effect = std::move(effect)] {
            {
                std::lock_guard<std::mutex> lock(self->m);
                if (self->closed)
                    return;
            }
            effect();
        });
    }

    // Runs `work` on the GUI thread and waits until it has finished. At
    // shut-down the wait ends at once unless the work is already running and
    // may not be abandoned (a decode reads the assembled block). Returns whether the
    // work ran.
    bool handOff(std::function<void()> work, bool abandonable)
    {
        struct State {
            bool running = false;
            bool done = false;
        };
        auto state = std::make_shared<State>();
        std::unique_lock<std::mutex> lock(m);
        if (closed)
            return false;
        poster->post([self = shared_from_this(), state, work = std::move(work)] {
            {
                std::lock_guard<std::mutex> lock(self->m);
                if (self->closed)
                    return;
                state->running = true;
            }
            work();
            {
                std::lock_guard<std::mutex> lock(self->m);
                state->done = true;
            }
            self->cv.notify_all();
        });
        cv.wait(lock, [&] { return state->done || (closed && (!state->running || abandonable)); });
        return state->done;
    }

    void close()
    {
        {
            std::lock_guard<std::mutex> lock(m);
            closed = true;
        }
        cv.notify_all();
    }

    bool isClosed()
    {
        std::lock_guard<std::mutex> lock(m);
        return closed;
    }

    void applyReset()
    {
        const std::uint32_t g = requestedGeneration.load();
        if (g == appliedGeneration)
            return;
        appliedGeneration = g;
        assembler.reset();
        BlockPosition.store(0);
        postedProgress = 0;
        quietPasses = 0;
    }

    // Waking a thousand times a second is most of what a connected, idle
    // window costs. So once nothing has arrived for QuietPasses passes, the
    // receiver pauses up to IdlePause between passes; a download request or
    // a stop wakes it at once, and any arriving byte brings back 1 ms passes.
    static constexpr int QuietPasses = 100;
    static constexpr std::chrono::milliseconds IdlePause{10};
    int quietPasses = 0;
    std::mutex wakeMutex;
    std::condition_variable wakeCv;

    void pause()
    {
        if (quietPasses < QuietPasses) {
            ++quietPasses;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return;
        }
        std::unique_lock<std::mutex> lock(wakeMutex);
        wakeCv.wait_for(lock, IdlePause,
                        [this] { return StopReceiver.load() || requestedGeneration.load() != appliedGeneration; });
    }

    // After raising requestedGeneration or StopReceiver.
    void wake()
    {
        {
            std::lock_guard<std::mutex> lock(wakeMutex);
        }
        wakeCv.notify_all();
    }

    void postProgress()
    {
        if (assembler.progress() == postedProgress)
            return;
        postedProgress = assembler.progress();
        const int value = postedProgress;
        const std::uint32_t generation = appliedGeneration;
        post([this, value, generation] {
            if (requestedGeneration.load() == generation)
                ui->setProgress(value);
        });
    }

    void processBytes(const std::uint8_t *bytes, std::uint32_t n)
    {
        std::size_t done = 0;
        while (done < n) {
            done += assembler.feed(bytes + done, n - done);
            if (assembler.blockComplete()) {
                BlockPosition.store(0);
                postProgress();
                // Waited for: the decode reads the assembler's block.
                handOff([this] { ui->decodeBlock(assembler.block().data()); }, false);
            }
        }
        BlockPosition.store(assembler.position());
        postProgress();
    }

    // The body of TMyThread.
    void ReceiverLoop(unsigned serial)
    {
        do {
            applyReset();
            if (unit.QueryQueueStatus() != status::Ok) {
                // The link is lost: the search takes over.
                StopReceiver = true;
                post([this] { ui->setStartEnabled(false); });
                post([this] { ui->setSearchTimerEnabled(true); });
            }
            if (unit.BytesWaiting != 0 && !StopReceiver) {
                const auto want = std::min<std::uint32_t>(unit.BytesWaiting, D2XXUnit::InBufferSize);
                const std::uint32_t n = std::min(unit.ReadInBuffer(want), want);
                // A download started meanwhile begins with these bytes.
                applyReset();
                if (n != 0)
                    quietPasses = 0;
                processBytes(unit.InBuffer.data(), n);
            }
            pause();
        } while (!StopReceiver);
        post([this, serial] { owner->receiverEnded(serial); });
    }
};

struct TMyThread::Done {
    std::mutex m;
    std::condition_variable cv;
    bool finished = false;
};

TMyThread::TMyThread(std::shared_ptr<Link::Core> core, unsigned serial)
    : done_(std::make_shared<Done>()), serial_(serial)
{
    thread_ = std::thread([core = std::move(core), done = done_, serial] {
        core->ReceiverLoop(serial);
        {
            std::lock_guard<std::mutex> lock(done->m);
            done->finished = true;
        }
        done->cv.notify_all();
    });
}

TMyThread::~TMyThread()
{
    release(std::chrono::milliseconds(0));
}

bool TMyThread::waitFinished(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(done_->m);
    return done_->cv.wait_for(lock, timeout, [this] { return done_->finished; });
}

void TMyThread::release(std::chrono::milliseconds wait)
{
    if (!thread_.joinable())
        return;
    if (waitFinished(wait))
        thread_.join();
    else
        thread_.detach();
}

Link::Link(std::shared_ptr<Driver> driver, LinkUi &ui, GuiPoster &poster)
    : core_(std::make_shared<Core>(std::move(driver), ui, poster)),
      unit(core_->unit),
      StopReceiver(core_->StopReceiver),
      BlockPosition(core_->BlockPosition),
      ui_(ui)
{
    core_->owner = this;
}

Link::~Link()
{
    if (!shutDown_) {
        core_->quiet = true;
        shutdown();
    }
}

std::string Link::scanDescriptions()
{
    std::string current;
    for (std::int32_t i = 0; i < unit.DeviceCount; ++i)
        if (unit.DescriptionByIndex(static_cast<std::uint32_t>(i)) == status::Ok)
            current = unit.BufferToDescription();
    return current;
}

void Link::List_Devs()
{
    if (shutDown_)
        return;
    PortOpen = false;
    if (unit.CountDevices() != status::Ok)
        return;
    const std::string judged = scanDescriptions();
    DeviceFound = isTesterDescription(judged) ? "yes" : "not";
    if (DeviceFound == "not") {
        searchAfter("Не могу найти порт !");
        return;
    }
    ui_.setStatusText(" Порт найден !");
    if (!OpenPort(judged)) {
        searchAfter(" Не могу открыть порт !");
        return;
    }
    ui_.setStatusText(" Порт открыт !");
    unit.BaudRate = 115200;
    unit.WordLength = 8;
    unit.StopBits = 0;
    unit.Parity = 0;
    unit.FlowControl = 0;
    unit.EventCharEnabled = false;
    unit.ErrorCharEnabled = false;
    if (unit.ApplyBaudRate() != status::Ok || unit.ApplyDataCharacteristics() != status::Ok ||
        unit.ApplyFlowControl() != status::Ok || unit.ApplySpecialChars() != status::Ok) {
        searchAfter("Не могу настроить порт !");
        return;
    }
    unit.SetLatency(16);
    unit.PurgeTransmit();
    startReceiver();
    ui_.setStatusText(" Порт настроен !");
    ui_.setStartEnabled(true);
}

void Link::searchAfter(const char *warning)
{
    ui_.showWarning(warning);
    SearchTick = 0;
    ui_.setSearchTimerEnabled(true);
}

bool Link::OpenPort(const std::string &wanted)
{
    PortOpen = false;
    // A handle whose first queue query failed is not covered by PortOpen;
    // left open it would keep the device busy for every later attempt.
    if (handleHeld_) {
        unit.CloseDevice();
        handleHeld_ = false;
    }
    if (unit.CountDevices() != status::Ok)
        return false;
    bool found = false;
    for (std::int32_t i = 0; i < unit.DeviceCount && !found; ++i)
        found = unit.DescriptionByIndex(static_cast<std::uint32_t>(i)) == status::Ok &&
                unit.BufferToDescription() == wanted;
    if (!found)
        return false;
    if (unit.OpenByDescription(wanted) != status::Ok)
        return false;
    handleHeld_ = true;
    if (unit.QueryQueueStatus() == status::Ok)
        PortOpen = true;
    return true;
}

void Link::Timer_PortTimer()
{
    // A box open during a tick runs a nested event loop; ticks wait for it.
    if (shutDown_ || inTick_)
        return;
    inTick_ = true;
    struct Leave {
        bool &flag;
        ~Leave() { flag = false; }
    } leave{inTick_};

    ++SearchTick;
    if (SearchTick == 1)
        ui_.setStatusText(" Поиск порта !");
    if (SearchTick == 5)
        ui_.setStatusText("             !");
    if (SearchTick == 9)
        SearchTick = 0;
    ClosePort();
    if (unit.CountDevices() != status::Ok)
        return;
    if (isTesterDescription(scanDescriptions())) {
        ui_.setStartEnabled(true);
        ui_.setSearchTimerEnabled(false);
        List_Devs();
    } else {
        ui_.setStartEnabled(false);
    }
}

void Link::ClosePort()
{
    if (PortOpen) {
        unit.CloseDevice();
        handleHeld_ = false;
    }
    PortOpen = false;
}

void Link::kn_StartClick()
{
    if (shutDown_)
        return;
    ui_.clearTable();
    std::copy(std::begin(DownloadRequestBytes), std::end(DownloadRequestBytes), DownloadRequest.begin());
    // Asked for before the request goes out, so that no byte of the reply
    // can be counted into the old block.
    core_->requestedGeneration.fetch_add(1);
    if (!ReceiverThread)
        core_->applyReset();
    else
        core_->wake();
    SendDownloadRequest();
    ui_.setProgress(0);
}

void Link::SendDownloadRequest()
{
    std::memcpy(unit.OutBuffer.data(), DownloadRequest.data(), DownloadRequest.size());
    const auto count = static_cast<std::uint32_t>(DownloadRequest.size());
    if (unit.WriteOutBuffer(count) != count)
        ui_.processPendingEvents();
}

void Link::startReceiver()
{
    if (ReceiverThread)
        endReceiver(std::chrono::milliseconds(1000), true);
    StopReceiver = false;
    ReceiverThread = std::make_unique<TMyThread>(core_, ++receiverSerial_);
}

void Link::endReceiver(std::chrono::milliseconds wait, bool pump)
{
    if (!ReceiverThread)
        return;
    StopReceiver = true;
    core_->wake();
    const auto deadline = std::chrono::steady_clock::now() + wait;
    const auto step = std::chrono::milliseconds(pump ? 5 : 0);
    while (!ReceiverThread->waitFinished(pump ? step : wait) && std::chrono::steady_clock::now() < deadline)
        ui_.processPendingEvents();
    ReceiverThread->release(std::chrono::milliseconds(0));
    ReceiverThread.reset();
}

void Link::receiverEnded(unsigned serial)
{
    if (ReceiverThread && ReceiverThread->serial() == serial) {
        // It posted this as its last act and is about to return.
        ReceiverThread->release(std::chrono::milliseconds(1000));
        ReceiverThread.reset();
    }
}

void Link::shutdown(std::chrono::milliseconds wait)
{
    if (shutDown_)
        return;
    shutDown_ = true;
    StopReceiver = true;
    core_->wake();
    core_->close();
    if (!core_->quiet)
        ui_.processPendingEvents();
    endReceiver(wait, false);
    ClosePort();
}

} // namespace druvin::link
