#pragma once
// A recording window and a rig around the link driven by the simulated
// tester on a virtual clock, behind a driver that injects faults, with the test thread as the GUI thread.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/protocol.h"
#include "link/d2xx_unit.h"
#include "link/gui_poster.h"
#include "link/link.h"
#include "link/link_ui.h"
#include "link/sim_driver.h"
#include "link_texts/link_texts.h"

#include "faulty_driver.h"
#include "manual_gui_queue.h"

namespace druvin::link::testing {

class RecordingUi : public LinkUi {
public:
    explicit RecordingUi(ManualGuiQueue *queue = nullptr) : queue_(queue) {}

    void setStatus(PortStatus code) override
    {
        const std::string text = statusText(code);
        status = text;
        log("status:" + text);
    }
    void setDeviceFile(const std::string &file) override
    {
        deviceFile = file;
        log("device:" + file);
    }
    void setStartEnabled(bool enabled) override
    {
        startEnabled = enabled;
        log(enabled ? "start:on" : "start:off");
    }
    void setSearchTimerEnabled(bool enabled) override
    {
        timerEnabled = enabled;
        log(enabled ? "timer:on" : "timer:off");
    }
    void showWarning(PortWarning warning) override
    {
        const std::string text = warningText(warning);
        warnings.push_back(text);
        log("warning:" + text);
    }
    void showDriverError(const DriverFailure &failure) override
    {
        const std::string text = driverErrorText(failure);
        errors.push_back(text);
        log("error:" + text);
    }
    void setProgress(int position) override
    {
        progress = position;
        log("progress:" + std::to_string(position));
    }
    void clearTable() override { log("clear"); }
    void decodeBlock(const std::uint8_t *block) override
    {
        blocks.emplace_back(block, block + BlockLength);
        log("decode");
    }
    void processPendingEvents() override
    {
        log("pump");
        if (queue_)
            queue_->runPending();
    }
    // Not logged: whether a request waits shows in Link::requestWaiting.
    void setQuietTimerEnabled(bool enabled) override { quietTimerEnabled = enabled; }

    std::vector<std::string> events;
    std::string status;
    std::string deviceFile;
    bool startEnabled = false;
    bool timerEnabled = false;
    bool quietTimerEnabled = false;
    int progress = 0;
    std::vector<std::string> warnings;
    std::vector<std::string> errors;
    std::vector<std::vector<std::uint8_t>> blocks;

private:
    void log(std::string e) { events.push_back(std::move(e)); }
    ManualGuiQueue *queue_;
};

class RecordingBox : public ErrorBox {
public:
    void showDriverError(const DriverFailure &failure) override { shown.push_back(driverErrorText(failure)); }
    std::vector<std::string> shown;
};

// A block whose bytes all differ from their neighbours, so that a shift by
// any count shows.
inline std::vector<std::uint8_t> patternBlock(std::uint8_t seed = 0)
{
    std::vector<std::uint8_t> block(BlockLength);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>((i * 37 + i / 256 * 11 + seed) & 0xFF);
    return block;
}

// What a decode reads of a block: the slots after the header.
inline std::vector<std::uint8_t> slots(const std::vector<std::uint8_t> &block)
{
    return std::vector<std::uint8_t>(block.begin() + BlockHeaderLength, block.end());
}

// Runs a request's wait for a quiet line to its end as the window does:
// its timer ticks, and GUI work runs in between.
inline void finishRequest(Link &link, ManualGuiQueue &gui)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (link.requestWaiting() && std::chrono::steady_clock::now() < limit) {
        gui.runPending();
        gui.waitForTask(std::chrono::milliseconds(1));
        link.requestTick();
    }
    EXPECT_FALSE(link.requestWaiting()) << "the request never went out";
}

// `Ui` is a RecordingUi or a class derived from it.
template <class Ui = RecordingUi> struct BasicLinkRig {
    explicit BasicLinkRig(std::vector<std::uint8_t> block = patternBlock())
        : clock(std::make_shared<VirtualClock>()), sim(std::make_shared<SimDriver>(std::move(block), clock)),
          driver(std::make_shared<FaultyDriver>(sim)), ui(&gui), link(std::make_unique<Link>(driver, ui, gui))
    {
    }
    ~BasicLinkRig()
    {
        if (link)
            link->shutdown();
    }

    // Runs GUI work until `done` holds. The limit only keeps a broken
    // build from hanging; nothing here depends on how fast the machine is.
    bool pumpUntil(const std::function<bool()> &done, const char *what)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < limit) {
            gui.runPending();
            if (done())
                return true;
            gui.waitForTask(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "never reached: " << what;
        return false;
    }

    // Waits for the receiver alone, leaving posted GUI work queued.
    bool waitUntil(const std::function<bool()> &done, const char *what)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < limit) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ADD_FAILURE() << "never reached: " << what;
        return false;
    }

    // Waits until the receiver has taken in, and handed over, everything
    // that had arrived: two queue queries after now, the second began after
    // the first one's bytes were processed.
    void settle()
    {
        const int from = driver->queueQueries();
        pumpUntil([&] { return driver->queueQueries() >= from + 2; }, "two receiver passes");
        gui.runPending();
    }

    // kn_Start's click, and the wait for a quiet line after it.
    RequestSent request(std::chrono::milliseconds quietWait = WindowQuietWait,
                        std::optional<std::chrono::milliseconds> quiet = std::nullopt)
    {
        link->requestDownload(quietWait, quiet);
        finishRequest(*link, gui);
        return link->lastRequest();
    }

    void connect()
    {
        link->discover();
        ASSERT_TRUE(link->receiverRunning());
        ASSERT_EQ(ui.status, " Порт настроен !");
    }

    std::shared_ptr<VirtualClock> clock;
    std::shared_ptr<SimDriver> sim;
    // The driver the link talks to: the tester behind the faults.
    std::shared_ptr<FaultyDriver> driver;
    ManualGuiQueue gui;
    Ui ui;
    std::unique_ptr<Link> link;
};

using LinkRig = BasicLinkRig<>;

} // namespace druvin::link::testing
