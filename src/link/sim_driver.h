#pragma once
// The simulated tester: attached FTDI devices that answer the download
// request with a memory block, paced like the real line (115200 baud 8N1,
// 11.52 bytes per ms, USB packets of at most 62 bytes). Used by
// `druvin --simulate`, by the command line and by the tests, which drive it
// with a virtual clock. Driver faults are no part of it: the tests wrap it.
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "link/driver.h"

namespace druvin::link {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t nowMicros() const = 0;
};

class SteadyClock : public Clock {
public:
    std::int64_t nowMicros() const override;
};

// Time moves only when a test says so.
class VirtualClock : public Clock {
public:
    std::int64_t nowMicros() const override;
    void advanceMicros(std::int64_t us) { now_ += us; }
    void advanceMillis(std::int64_t ms) { now_ += ms * 1000; }
    // From now on time also runs with the steady clock: a tester that never
    // pauses, however late the threads around it run.
    void runInRealTime();

private:
    std::atomic<std::int64_t> now_{0};
    std::atomic<std::int64_t> realStart_{-1};
};

// The built-in memory: a bench session over several wavelengths with a few
// hundred records, some empty slots and a couple over range. Always the same.
std::vector<std::uint8_t> defaultSimBlock();

class SimDriver : public Driver {
public:
    static constexpr std::int64_t BytesPerSecond = 11520; // 115200 baud, 10 bits a byte
    static constexpr std::size_t PacketBytes = 62;
    static constexpr std::uint8_t PacketMillis =
        static_cast<std::uint8_t>((PacketBytes * 1000 + BytesPerSecond - 1) / BytesPerSecond);

    // One attached "FT232R USB UART" with the given memory; real time unless
    // a clock is given.
    explicit SimDriver(std::vector<std::uint8_t> block = defaultSimBlock(), std::shared_ptr<const Clock> clock = {});

    // Replaces the attached devices (all answer as testers); open handles are lost.
    void setDevices(std::vector<std::string> descriptions);
    // How the tester answers the request: not at all, with only the first
    // n bytes of its memory (none: all of it), and with bytes after it.
    void setAnswering(bool answering);
    void cutAnswerAfter(std::optional<std::size_t> n);
    void setExtraBytes(std::vector<std::uint8_t> bytes);
    void setMemory(std::vector<std::uint8_t> block);
    // Puts bytes on the line of every open device, as if the tester sent them.
    void send(const std::vector<std::uint8_t> &bytes);

    // Bytes in the receive queue plus those still on the line.
    std::size_t bytesInFlight() const;

    Status ListDevices(std::int32_t *count) override;
    Status ListDevices(std::uint32_t index, char *description, std::size_t capacity) override;
    Status OpenEx(const char *description, Handle *handle) override;
    Status Open(std::uint32_t index, Handle *handle) override;
    // The simulated devices' files: sim0, sim1, ... by index.
    Status GetDeviceFile(Handle handle, std::string *file) override;
    Status GetSerialNumber(Handle handle, std::string *serial) override;
    Status Close(Handle handle) override;
    Status Purge(Handle handle, std::uint32_t mask) override;
    Status SetBaudRate(Handle handle, std::uint32_t baudRate) override;
    Status SetDataCharacteristics(Handle handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                  std::uint8_t parity) override;
    Status SetFlowControl(Handle handle, std::uint16_t flowControl, std::uint8_t xon, std::uint8_t xoff) override;
    Status SetChars(Handle handle, std::uint8_t eventChar, std::uint8_t eventCharEnabled, std::uint8_t errorChar,
                    std::uint8_t errorCharEnabled) override;
    Status SetLatencyTimer(Handle handle, std::uint8_t milliseconds) override;
    // The simulated bridge never waits for its timer: it hands over each
    // packet once it is on the wire and the tail once the line falls
    // silent, so a talking tester's bytes come at least once a packet's
    // wire time. That, in whole milliseconds, is what it states.
    Status GetLatencyTimer(Handle handle, std::uint8_t *milliseconds) override;
    Status GetQueueStatus(Handle handle, std::uint32_t *bytesWaiting) override;
    Status Write(Handle handle, const void *buffer, std::uint32_t count, std::uint32_t *written) override;
    Status Read(Handle handle, void *buffer, std::uint32_t count, std::uint32_t *read) override;

private:
    struct Device {
        explicit Device(std::string d) : description(std::move(d)) {}
        std::string description;
        bool open = false;
        std::size_t requestMatched = 0;
        std::deque<std::uint8_t> line; // sent, not yet in the receive queue
        std::int64_t lineStart = 0;    // when the first byte of `line` began
        std::deque<std::uint8_t> rx;
    };
    struct Port {
        std::size_t device;
        bool lost = false;
    };

    Status nameOf(Handle handle, const char *prefix, std::string *name);
    // A call that only sets the line up: the handle must be usable.
    Status lineSetting(Handle handle);
    // Device of a usable handle, or the status to answer.
    Device *device(Handle handle, Status &st);
    void deliver(Device &dev);
    Status openDevice(std::size_t index, Handle *handle);
    void queueOnLine(Device &dev, const std::vector<std::uint8_t> &bytes);
    void loseHandles();

    mutable std::mutex m_;
    std::shared_ptr<const Clock> clock_;
    std::vector<std::uint8_t> block_;
    std::vector<Device> devices_;
    std::map<Handle, Port> ports_;
    Handle nextHandle_ = 0x1000;
    bool answering_ = true;
    std::optional<std::size_t> cut_;
    std::vector<std::uint8_t> extra_;
};

} // namespace druvin::link
