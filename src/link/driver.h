#pragma once
// The device driver as the access layer sees it: one call per D2XX operation
// the program uses, each returning a D2XX status. Two backends implement it:
// the Linux FTDI serial devices and the simulated tester.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace druvin::link {

using Status = std::uint32_t;
// Opaque, pointer-sized; 0 is no handle.
using Handle = std::uintptr_t;

// D2XX status codes.
namespace status {
constexpr Status Ok = 0;
constexpr Status InvalidHandle = 1;
constexpr Status DeviceNotFound = 2;
constexpr Status DeviceNotOpened = 3;
constexpr Status IoError = 4; // also what a vanished device answers
constexpr Status InsufficientResources = 5;
constexpr Status InvalidParameter = 6;
constexpr Status InvalidBaudRate = 7;
constexpr Status DeviceNotOpenedForErase = 8;
constexpr Status DeviceNotOpenedForWrite = 9;
constexpr Status FailedToWriteDevice = 10;
constexpr Status EepromReadFailed = 11;
constexpr Status EepromWriteFailed = 12;
constexpr Status EepromEraseFailed = 13;
constexpr Status EepromNotPresent = 14;
constexpr Status EepromNotProgrammed = 15;
constexpr Status InvalidArgs = 16;
constexpr Status OtherError = 17;
} // namespace status

// Argument codes in D2XX terms.
constexpr std::uint8_t Bits7 = 7;
constexpr std::uint8_t Bits8 = 8;
constexpr std::uint8_t StopBits1 = 0;
constexpr std::uint8_t StopBits2 = 2;
constexpr std::uint8_t ParityNone = 0;
constexpr std::uint8_t ParityOdd = 1;
constexpr std::uint8_t ParityEven = 2;
constexpr std::uint8_t ParityMark = 3;
constexpr std::uint8_t ParitySpace = 4;
constexpr std::uint16_t FlowNone = 0x0000;
constexpr std::uint16_t FlowRtsCts = 0x0100;
constexpr std::uint16_t FlowDtrDsr = 0x0200;
constexpr std::uint16_t FlowXonXoff = 0x0400;
constexpr std::uint32_t PurgeRx = 1;
constexpr std::uint32_t PurgeTx = 2;

// A description as the driver writes it is at most this long (with its NUL).
constexpr std::size_t MaxDescriptionBytes = 64;

// What FT_ListDevices by index writes: at most capacity - 1 characters and a NUL.
inline Status copyDescription(const std::string &text, char *description, std::size_t capacity)
{
    if (capacity == 0)
        return status::InvalidParameter;
    const std::size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(description, text.data(), n);
    description[n] = '\0';
    return status::Ok;
}

class Driver {
public:
    virtual ~Driver() = default;

    // FT_ListDevices, number only.
    virtual Status ListDevices(std::int32_t *count) = 0;
    // FT_ListDevices by index, description: writes at most capacity - 1
    // characters and a NUL.
    virtual Status ListDevices(std::uint32_t index, char *description, std::size_t capacity) = 0;
    // FT_OpenEx by description: the first device whose description equals
    // the NUL-terminated text.
    virtual Status OpenEx(const char *description, Handle *handle) = 0;
    // FT_Open: the device at that index of the list.
    virtual Status Open(std::uint32_t index, Handle *handle) = 0;
    // The file the open device is reached through, for the user: what
    // FT_GetComPortNumber tells on Windows.
    virtual Status GetDeviceFile(Handle handle, std::string *file) = 0;
    // The open bridge's USB serial number, as FT_GetDeviceInfo tells it;
    // empty when the bridge has none.
    virtual Status GetSerialNumber(Handle handle, std::string *serial) = 0;
    virtual Status Close(Handle handle) = 0;
    virtual Status Purge(Handle handle, std::uint32_t mask) = 0;
    virtual Status SetBaudRate(Handle handle, std::uint32_t baudRate) = 0;
    virtual Status SetDataCharacteristics(Handle handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                          std::uint8_t parity) = 0;
    virtual Status SetFlowControl(Handle handle, std::uint16_t flowControl, std::uint8_t xon, std::uint8_t xoff) = 0;
    virtual Status SetChars(Handle handle, std::uint8_t eventChar, std::uint8_t eventCharEnabled,
                            std::uint8_t errorChar, std::uint8_t errorCharEnabled) = 0;
    virtual Status SetLatencyTimer(Handle handle, std::uint8_t milliseconds) = 0;
    // FT_GetLatencyTimer: the latency timer in force, which may differ from
    // the one asked for. A bridge holds received bytes back at most this
    // long before handing them on.
    virtual Status GetLatencyTimer(Handle handle, std::uint8_t *milliseconds) = 0;
    // Bytes waiting in the receive queue.
    virtual Status GetQueueStatus(Handle handle, std::uint32_t *bytesWaiting) = 0;
    // Sends the bytes; *written gets the number that went out. Not touched on
    // a failure the driver reports before sending anything.
    virtual Status Write(Handle handle, const void *buffer, std::uint32_t count, std::uint32_t *written) = 0;
    // Copies up to count bytes from the receive queue without waiting; *read
    // gets their number. Not touched on a failure before anything was read.
    virtual Status Read(Handle handle, void *buffer, std::uint32_t count, std::uint32_t *read) = 0;
};

} // namespace druvin::link
