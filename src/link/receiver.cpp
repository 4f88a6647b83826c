#include "link/receiver.h"

#include <algorithm>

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
    gui.handOff([self = shared_from_this(), failure] { self->ui_->showDriverError(failure); }, true);
}

void Receiver::post(std::function<void()> effect)
{
    gui.post([self = shared_from_this(), effect = std::move(effect)] { effect(); });
}

void Receiver::requestFreshBlock(bool receiverRunning)
{
    requestedGeneration_.fetch_add(1);
    if (!receiverRunning)
        applyReset();
    else
        pacing_.wake();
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
            // Not abandonable: the decode reads the assembler's block.
            gui.handOff([self = shared_from_this()] { self->ui_->decodeBlock(self->assembler_.block().data()); },
                        false);
        }
    }
    BlockPosition.store(assembler_.position());
    postProgress();
}

void Receiver::ReceiverLoop(std::function<void()> ended)
{
    do {
        applyReset();
        if (unit.QueryQueueStatus() != status::Ok) {
            // The link is lost: the search takes over.
            StopReceiver = true;
            post([this] { ui_->setStartEnabled(false); });
            post([this] { ui_->setSearchTimerEnabled(true); });
        }
        if (unit.BytesWaiting != 0 && !StopReceiver) {
            const auto want = std::min<std::uint32_t>(unit.BytesWaiting, D2XXUnit::InBufferSize);
            const std::uint32_t n = std::min(unit.ReadInBuffer(want), want);
            // A download started meanwhile begins with these bytes.
            applyReset();
            if (n != 0)
                pacing_.busy();
            processBytes(unit.InBuffer.data(), n);
        }
        pacing_.pause([this] { return StopReceiver.load() || requestedGeneration_.load() != appliedGeneration_; });
    } while (!StopReceiver);
    post(std::move(ended));
}

} // namespace druvin::link
