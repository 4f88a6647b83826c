#include "link/blocking_link.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "core/protocol.h"
#include "link/gui_poster.h"
#include "link/link_ui.h"

namespace druvin::link {

using Clock = std::chrono::steady_clock;

// The window's side of the link, kept by the calling thread: boxes become
// texts, and the effects queue up until it runs them.
class BlockingLink::Effects : public LinkUi, public GuiPoster {
public:
    void post(std::function<void()> task) override
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            tasks_.push_back(std::move(task));
        }
        cv_.notify_all();
    }
    void runPending()
    {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard<std::mutex> lock(m_);
            batch.swap(tasks_);
        }
        for (auto &task : batch)
            task();
    }
    void waitForTask(std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait_for(lock, timeout, [this] { return !tasks_.empty(); });
    }

    void setStatus(PortStatus) override {}
    void setStartEnabled(bool enabled) override { startEnabled = enabled; }
    void setSearchTimerEnabled(bool enabled) override { searching = enabled; }
    void showWarning(PortWarning warning) override { reports.push_back(warningText(warning)); }
    void showDriverError(const DriverFailure &failure) override { reports.push_back(driverErrorText(failure)); }
    void setProgress(int position) override { progress = position; }
    void clearTable() override {}
    void decodeBlock(const std::uint8_t *bytes) override
    {
        // So that the outcome never depends on how late this thread ran it.
        if (block.empty() && Clock::now() < deadline)
            block.assign(bytes, bytes + BlockLength);
    }
    void processPendingEvents() override { runPending(); }

    bool startEnabled = false;
    bool searching = false;
    int progress = 0;
    std::vector<std::string> reports;
    std::vector<std::uint8_t> block;
    Clock::time_point deadline = Clock::time_point::max();

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
};

BlockingLink::BlockingLink(std::shared_ptr<Driver> driver)
    : effects_(std::make_unique<Effects>()), link_(std::make_unique<Link>(std::move(driver), *effects_, *effects_))
{
}

BlockingLink::~BlockingLink()
{
    // The link goes first, before the effects it posts to.
    link_.reset();
}

bool BlockingLink::connect()
{
    link_->discover();
    effects_->runPending();
    return effects_->startEnabled;
}

Download BlockingLink::download(Clock::time_point deadline)
{
    Effects &e = *effects_;
    Download d;
    // Set before the request goes out: the block cannot be complete sooner
    // than the line can carry it, whatever this thread is doing.
    e.deadline = deadline;
    e.reports.clear();
    // What the tester was still sending must have ended before the request.
    d.sent = link_->requestDownload(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()));
    if (!d.sent.lineQuiet && d.sent.dropped > 0 && e.reports.empty()) {
        d.outcome = Download::Outcome::StillSending;
        return d;
    }
    if (!d.sent.complete() || !e.reports.empty()) {
        d.outcome = Download::Outcome::RequestFailed;
        d.reports = e.reports;
        return d;
    }
    for (;;) {
        e.runPending();
        d.progress = e.progress;
        if (!e.block.empty()) {
            d.outcome = Download::Outcome::Block;
            d.block = e.block;
            return d;
        }
        if (!e.reports.empty() || e.searching) {
            d.outcome = Download::Outcome::LinkLost;
            d.reports = e.reports;
            return d;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            d.outcome = Download::Outcome::TimedOut;
            return d;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        e.waitForTask(std::min(left, std::chrono::milliseconds(100)));
    }
}

void BlockingLink::shutdown()
{
    link_->shutdown();
}

LinkState BlockingLink::state() const
{
    return link_->state();
}

const std::vector<std::string> &BlockingLink::reports() const
{
    return effects_->reports;
}

} // namespace druvin::link
