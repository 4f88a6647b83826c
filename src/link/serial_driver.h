#pragma once
// The driver over the FTDI bridges that the Linux kernel's ftdi_sio driver
// shows (ftdi_ports.h), each open one a tty line (tty_line.h). Needs nothing
// installed beyond the kernel; the user needs read and write access to the
// tty node (on Debian: membership of the dialout group).
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/driver.h"
#include "link/ftdi_ports.h"

namespace druvin::link {

class SerialDriver : public Driver {
public:
    struct Options : PortSearch {
        // Why an open failed, for the user; stderr when empty.
        std::function<void(const std::string &)> diagnostic;
    };
    using Found = FtdiPort;

    SerialDriver();
    explicit SerialDriver(Options options);
    ~SerialDriver() override;

    // The FTDI tty devices, in name order (ttyUSB2 before ttyUSB10), each
    // with its udev name: what `druvin-cli list` shows.
    std::vector<Found> attached() const;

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
    // Read back from the device's latency_timer in sysfs.
    Status GetLatencyTimer(Handle handle, std::uint8_t *milliseconds) override;
    Status GetQueueStatus(Handle handle, std::uint32_t *bytesWaiting) override;
    Status Write(Handle handle, const void *buffer, std::uint32_t count, std::uint32_t *written) override;
    Status Read(Handle handle, void *buffer, std::uint32_t count, std::uint32_t *read) override;

private:
    std::vector<Found> enumerate() const { return listFtdiPorts(options_); }
    Status open(const Found &found, Handle *handle);

    struct Port;
    std::shared_ptr<Port> port(Handle handle, Status &st) const;
    void tell(const std::string &text);

    Options options_;
    mutable std::mutex m_;
    std::map<Handle, std::shared_ptr<Port>> ports_;
    Handle nextHandle_ = 1;
    std::string lastDiagnostic_;
};

} // namespace druvin::link
