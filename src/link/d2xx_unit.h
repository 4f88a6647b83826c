#pragma once
// D2XXUnit: the only caller of the driver. It holds the state of the one
// device the program talks to and offers one routine per driver operation.
// One instance lives for the whole run; there is no lock: the GUI thread owns
// the handle, description and line settings, the receiver thread owns
// BytesWaiting and InBuffer while it runs, the GUI thread owns OutBuffer.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/events.h"
#include "link/driver.h"

namespace druvin::link {

// Where failure reports go. Returns when the user has closed the box.
class ErrorBox {
public:
    virtual ~ErrorBox() = default;
    virtual void showDriverError(const DriverFailure &failure) = 0;
};

// The line settings, applied in one call. The characters that go with no
// flow control, XON 17 and XOFF 19, are handed over all the same.
struct LineSettings {
    std::uint32_t BaudRate = 0;
    std::uint8_t WordLength = 0;
    std::uint8_t StopBits = 0;
    std::uint8_t Parity = 0;
    std::uint16_t FlowControl = 0;
    std::uint8_t XonChar = 17;
    std::uint8_t XoffChar = 19;
    std::uint8_t EventChar = 0;
    bool EventCharEnabled = false;
    std::uint8_t ErrorChar = 0;
    bool ErrorCharEnabled = false;
};

class D2XXUnit {
public:
    static constexpr std::size_t DescriptionBufferSize = 50;
    static constexpr std::size_t MaxDescriptionLength = DescriptionBufferSize - 1;
    static constexpr std::size_t InBufferSize = 1048576;
    static constexpr std::size_t OutBufferSize = 32768;
    using DescriptionBytes = std::array<char, DescriptionBufferSize>;

    D2XXUnit(Driver &driver, ErrorBox &box);
    D2XXUnit(const D2XXUnit &) = delete;
    D2XXUnit &operator=(const D2XXUnit &) = delete;

    Status CountDevices();
    Status DescriptionByIndex(std::uint32_t index);
    Status OpenByDescription(const std::string &description);
    Status OpenByIndex(std::uint32_t index);
    // The open device's file, e.g. /dev/ttyUSB1.
    Status DeviceFile(std::string &file);
    // The open bridge's USB serial number.
    Status SerialNumber(std::string &serial);
    Status CloseDevice();
    Status PurgeTransmit();
    // Baud rate, data characteristics, flow control and special characters,
    // in that order; the first that fails has shown its box and stops the
    // rest. Returns its status.
    Status ApplyLineSettings(const LineSettings &settings);
    Status SetLatency(std::uint8_t milliseconds);
    // Neither reports: the caller goes on without them.
    Status GetLatency(std::uint8_t &milliseconds);
    Status QueryQueueStatus();
    // Bytes written from the start of OutBuffer.
    std::uint32_t WriteOutBuffer(std::uint32_t count);
    // Bytes read into the start of InBuffer.
    std::uint32_t ReadInBuffer(std::uint32_t count);
    // What the last QueryQueueStatus found waiting, at most a full InBuffer.
    std::uint32_t ReadWaiting();

    void ReportDriverError(const std::string &label, Status status);
    void DescriptionToBuffer(const std::string &description);
    std::string BufferToDescription();

    Handle deviceHandle() const { return DeviceHandle; }
    std::int32_t deviceCount() const { return DeviceCount; }
    // The receive-queue count of the last QueryQueueStatus.
    std::uint32_t bytesWaiting() const { return BytesWaiting; }
    const std::uint8_t *inBuffer() const { return InBuffer.get(); }
    // Filled by the caller before WriteOutBuffer.
    std::uint8_t *outBuffer() { return OutBuffer.data(); }
    // The buffer handed to and from the driver.
    DescriptionBytes &descriptionBuffer() { return DescriptionBuffer; }
    const LineSettings &lineSettings() const { return line_; }
    void setErrorReportEnabled(bool enabled) { ErrorReportEnabled = enabled; }

private:
    Status reported(const char *label, Status st);
    Status ApplyBaudRate();
    Status ApplyDataCharacteristics();
    Status ApplyFlowControl();
    Status ApplySpecialChars();

    Driver &driver_;
    ErrorBox &box_;
    Handle DeviceHandle = 0;
    std::int32_t DeviceCount = 0;
    DescriptionBytes DescriptionBuffer{};
    std::uint32_t BytesWaiting = 0;
    // Left unset: only what a read fills is used, and zeroing a megabyte
    // costs its page faults at every start.
    std::unique_ptr<std::uint8_t[]> InBuffer;
    std::vector<std::uint8_t> OutBuffer;
    bool ErrorReportEnabled = true;
    LineSettings line_;
};

} // namespace druvin::link
