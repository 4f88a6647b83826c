#include "link/receiver.h"

namespace druvin::link {

Receiver::Receiver(std::shared_ptr<Driver> d, LinkUi &ui, GuiPoster &poster)
    : driver(std::move(d)), unit(*driver, *this), gui(poster), ui_(&ui), guiThread_(std::this_thread::get_id())
{
}

void Receiver::showDriverError(const DriverFailure &failure)
{
    if (std::this_thread::get_id() == guiThread_) {
        if (!quiet)
            ui_->showDriverError(failure);
        return;
    }
    handOff([self = shared_from_this(), failure] { self->ui_->showDriverError(failure); }, true);
}

bool Receiver::handOff(std::function<void()> work, bool abandonable)
{
    waitingForGui_ = true;
    const bool ran = gui.handOff(std::move(work), abandonable);
    waitingForGui_ = false;
    return ran;
}

using Clock = std::chrono::steady_clock;

void Receiver::post(std::function<void()> effect)
{
    gui.post([self = shared_from_this(), effect = std::move(effect)] { effect(); });
}

void Receiver::requestFreshBlock(bool receiverRunning)
{
    requestedGeneration_.fetch_add(1);
    draining_ = false;
    if (!receiverRunning)
        applyReset();
    else
        pacing_.wake();
}

void Receiver::startDraining()
{
    {
        std::lock_guard<std::mutex> lock(lineMutex_);
        drainStart_ = Clock::now();
    }
    dropped_ = 0;
    draining_ = true;
    // What was gathered and any progress still on its way are void too.
    requestedGeneration_.fetch_add(1);
    pacing_.wake();
}

bool Receiver::drainedQuiet(std::optional<Clock::duration> silence) const
{
    std::lock_guard<std::mutex> lock(lineMutex_);
    // A query from before the drain may have missed what came since.
    if (lastSilent_ < drainStart_)
        return false;
    return silence ? lastSilent_ - line_.lastHeard() >= *silence : line_.quietAt(lastSilent_);
}

void Receiver::setQuietWindow(Clock::duration window)
{
    std::lock_guard<std::mutex> lock(lineMutex_);
    quietWindow_ = window;
}

void Receiver::applyReset()
{
    const std::uint32_t g = requestedGeneration_.load();
    if (g == appliedGeneration_)
        return;
    appliedGeneration_ = g;
    assembler_.reset();
    BlockPosition.store(0);
    postedProgress_ = 0;
    pacing_.busy();
}

void Receiver::postProgress()
{
    if (assembler_.progress() == postedProgress_)
        return;
    postedProgress_ = assembler_.progress();
    const int value = postedProgress_;
    const std::uint32_t generation = appliedGeneration_;
    post([this, value, generation] {
        if (requestedGeneration_.load() == generation)
            ui_->setProgress(value);
    });
}

void Receiver::processBytes(const std::uint8_t *bytes, std::uint32_t n)
{
    std::size_t done = 0;
    while (done < n) {
        done += assembler_.feed(bytes + done, n - done);
        if (assembler_.blockComplete()) {
            BlockPosition.store(0);
            postProgress();
            // Not abandonable: the decode reads the assembler's block. A
            // block that a later click voided is not shown.
            const std::uint32_t generation = appliedGeneration_;
            handOff(
                [self = shared_from_this(), generation] {
                    if (self->requestedGeneration_.load() == generation)
                        self->ui_->decodeBlock(self->assembler_.block().data());
                },
                false);
        }
    }
    BlockPosition.store(assembler_.position());
    postProgress();
}

void Receiver::ReceiverLoop(std::function<void()> ended)
{
    Clock::time_point previous = Clock::now();
    {
        std::lock_guard<std::mutex> lock(lineMutex_);
        line_.opened(previous, quietWindow_);
    }
    do {
        applyReset();
        const Clock::time_point queried = Clock::now();
        // Held up (a busy machine, or the GUI thread busy with a hand-over),
        // this thread cannot vouch for the silence meanwhile: a throttled
        // tester pauses with it.
        if (queried - previous > ReceiverPacing::HeldUp) {
            std::lock_guard<std::mutex> lock(lineMutex_);
            line_.heldUp(queried);
        }
        previous = queried;
        if (unit.QueryQueueStatus() != status::Ok) {
            // The link is lost: the search takes over.
            StopReceiver = true;
            post([this] { ui_->setStartEnabled(false); });
            post([this] { ui_->setSearchTimerEnabled(true); });
        }
        if (unit.bytesWaiting() != 0 && !StopReceiver) {
            const std::uint32_t n = unit.ReadWaiting();
            // A download started meanwhile begins with these bytes.
            applyReset();
            if (n != 0)
                pacing_.busy();
            // Seen after the read: the request goes out only once the drain
            // has ended, so these bytes came before it.
            if (n != 0) {
                std::lock_guard<std::mutex> lock(lineMutex_);
                line_.heard(Clock::now());
            }
            if (draining_) {
                dropped_ += n;
            } else {
                processBytes(unit.inBuffer(), n);
            }
        } else if (!StopReceiver && draining_) {
            std::lock_guard<std::mutex> lock(lineMutex_);
            lastSilent_ = queried;
        }
        pacing_.pause([this] { return StopReceiver.load() || requestedGeneration_.load() != appliedGeneration_; });
    } while (!StopReceiver);
    post(std::move(ended));
}

} // namespace druvin::link
