#pragma once
// A driver around another one, for tests: it injects failures, short
// writes and an unplugged bridge, and keeps a log of the calls. It wraps
// any driver, the simulated tester and the serial devices alike.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "link/driver.h"

namespace druvin::link::testing {

class FaultyDriver : public Driver {
public:
    enum class Call {
        ListDevicesCount,
        ListDevicesByIndex,
        OpenEx,
        Open,
        Close,
        Purge,
        SetBaudRate,
        SetDataCharacteristics,
        SetFlowControl,
        SetChars,
        SetLatencyTimer,
        GetLatencyTimer,
        GetQueueStatus,
        Write,
        Read,
    };

    explicit FaultyDriver(std::shared_ptr<Driver> inner);

    // --- faults ---
    // The next `times` calls (every call when negative) fail with `st` and
    // leave their outputs untouched; the wrapped driver is not called.
    void failCall(Call call, Status st, int times = -1);
    void failDescriptionAt(std::uint32_t index, Status st);
    // Writes send at most n bytes and report that many (none: all).
    void setShortWrite(std::optional<std::uint32_t> n);
    // Unplugging lists no device and loses every open handle: their calls
    // fail with status 4 until they are closed. Plugged in again, the
    // devices are listed and can be opened anew.
    void unplug();
    void replug();
    void clearFaults();

    // --- what the tests look at ---
    // Bytes that went out.
    std::vector<std::uint8_t> written() const;
    // Driver calls other than the queue query and read, with their arguments.
    std::vector<std::string> callLog() const;
    int queueQueries() const;
    int readCalls() const;
    std::size_t bytesRead() const;
    // Handles opened and not yet closed.
    int openHandles() const;

    Status ListDevices(std::int32_t *count) override;
    Status ListDevices(std::uint32_t index, char *description, std::size_t capacity) override;
    Status OpenEx(const char *description, Handle *handle) override;
    Status Open(std::uint32_t index, Handle *handle) override;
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
    Status GetLatencyTimer(Handle handle, std::uint8_t *milliseconds) override;
    Status GetQueueStatus(Handle handle, std::uint32_t *bytesWaiting) override;
    Status Write(Handle handle, const void *buffer, std::uint32_t count, std::uint32_t *written) override;
    Status Read(Handle handle, void *buffer, std::uint32_t count, std::uint32_t *read) override;

private:
    // Under the lock: an injected failure for `call`, if one is due.
    bool injected(Call call, Status &st);
    // Under the lock: whether a call on `handle` may reach the wrapped
    // driver; if not, `st` says what to answer.
    bool reachable(Handle handle, Status &st) const;
    // A call that only sets the line up: fault, log entry, handle check.
    Status lineSetting(Call call, Handle handle, const std::string &entry, const std::function<Status()> &run);
    Status opened(Status st, Handle handle);

    std::shared_ptr<Driver> inner_;
    mutable std::mutex m_;
    std::map<Call, std::pair<Status, int>> failures_;
    std::map<std::uint32_t, Status> descriptionFailures_;
    std::optional<std::uint32_t> shortWrite_;
    bool plugged_ = true;
    std::set<Handle> open_;
    std::set<Handle> lost_;
    std::vector<std::uint8_t> written_;
    std::vector<std::string> log_;
    int queueQueries_ = 0;
    int readCalls_ = 0;
    std::size_t bytesRead_ = 0;
};

} // namespace druvin::link::testing
