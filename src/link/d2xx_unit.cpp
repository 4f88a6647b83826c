/*
 * Wraps each driver operation the program needs around one shared device handle and a set of
 * buffers. Opening fills DeviceHandle, which the later calls on the device pass on. Most calls run
 * their status through reported(), which shows a failure in the box and still returns it; reading
 * a description, opening, device file, serial number and latency fail without a box, leaving the
 * status to the caller. Receiving takes two steps: QueryQueueStatus stores the waiting count, then
 * ReadWaiting reads up to that many bytes.
 */
#include "link/d2xx_unit.h"

#include <algorithm>
#include <cstring>

namespace druvin::link {

D2XXUnit::D2XXUnit(Driver &driver, ErrorBox &box)
    : driver_(driver), box_(box), InBuffer(new std::uint8_t[InBufferSize]), OutBuffer(OutBufferSize)
{
}

void D2XXUnit::ReportDriverError(const std::string &label, Status st)
{
    if (!ErrorReportEnabled || st == status::Ok)
        return;
    box_.showDriverError({label, st});
}

// Hands the status back unchanged, so a caller can both show the failure and branch on it.
Status D2XXUnit::reported(const char *label, Status st)
{
    if (st != status::Ok)
        ReportDriverError(label, st);
    return st;
}

void D2XXUnit::DescriptionToBuffer(const std::string &description)
{
    // Terminated first, so an empty description leaves an empty string rather than the previous
    // one. Longer text is cut to 49 characters, which keeps the last byte for the NUL.
    DescriptionBuffer[0] = '\0';
    const std::size_t n = std::min(description.size(), MaxDescriptionLength);
    if (n == 0)
        return;
    std::memcpy(DescriptionBuffer.data(), description.data(), n);
    DescriptionBuffer[n] = '\0';
}

std::string D2XXUnit::BufferToDescription()
{
    // Forces a NUL into the last byte, so building the string cannot run past the buffer whatever
    // was written there.
    DescriptionBuffer[MaxDescriptionLength] = '\0';
    return std::string(DescriptionBuffer.data());
}

Status D2XXUnit::CountDevices()
{
    return reported("GetFTDeviceCount", driver_.ListDevices(&DeviceCount));
}

Status D2XXUnit::DescriptionByIndex(std::uint32_t index)
{
    const Status st = driver_.ListDevices(index, DescriptionBuffer.data(), DescriptionBuffer.size());
    // Called for the NUL it writes at the end; the returned string is dropped, and callers fetch
    // it themselves.
    if (st == status::Ok)
        BufferToDescription();
    return st;
}

Status D2XXUnit::OpenByDescription(const std::string &description)
{
    DescriptionToBuffer(description);
    return driver_.OpenEx(DescriptionBuffer.data(), &DeviceHandle);
}

Status D2XXUnit::OpenByIndex(std::uint32_t index)
{
    return driver_.Open(index, &DeviceHandle);
}

Status D2XXUnit::DeviceFile(std::string &file)
{
    return driver_.GetDeviceFile(DeviceHandle, &file);
}

Status D2XXUnit::SerialNumber(std::string &serial)
{
    return driver_.GetSerialNumber(DeviceHandle, &serial);
}

Status D2XXUnit::CloseDevice()
{
    return reported("FT_Close", driver_.Close(DeviceHandle));
}

Status D2XXUnit::PurgeTransmit()
{
    return reported("FT_Purge TX", driver_.Purge(DeviceHandle, PurgeTx));
}

Status D2XXUnit::ApplyLineSettings(const LineSettings &settings)
{
    // Stored first because the four steps read their arguments from line_; it keeps the requested
    // settings even when a step fails.
    line_ = settings;
    Status st = ApplyBaudRate();
    if (st == status::Ok)
        st = ApplyDataCharacteristics();
    if (st == status::Ok)
        st = ApplyFlowControl();
    if (st == status::Ok)
        st = ApplySpecialChars();
    return st;
}

Status D2XXUnit::ApplyBaudRate()
{
    return reported("FT_SetBaudRate", driver_.SetBaudRate(DeviceHandle, line_.BaudRate));
}

Status D2XXUnit::ApplyDataCharacteristics()
{
    return reported("FT_SetDataCharacteristics",
                    driver_.SetDataCharacteristics(DeviceHandle, line_.WordLength, line_.StopBits, line_.Parity));
}

Status D2XXUnit::ApplyFlowControl()
{
    return reported("FT_SetFlowControl",
                    driver_.SetFlowControl(DeviceHandle, line_.FlowControl, line_.XonChar, line_.XoffChar));
}

Status D2XXUnit::ApplySpecialChars()
{
    return reported("FT_SetChars", driver_.SetChars(DeviceHandle, line_.EventChar, line_.EventCharEnabled ? 1 : 0,
                                                    line_.ErrorChar, line_.ErrorCharEnabled ? 1 : 0));
}

Status D2XXUnit::SetLatency(std::uint8_t milliseconds)
{
    return driver_.SetLatencyTimer(DeviceHandle, milliseconds);
}

Status D2XXUnit::GetLatency(std::uint8_t &milliseconds)
{
    return driver_.GetLatencyTimer(DeviceHandle, &milliseconds);
}

Status D2XXUnit::QueryQueueStatus()
{
    return reported("FT_GetQueueStatus", driver_.GetQueueStatus(DeviceHandle, &BytesWaiting));
}

std::uint32_t D2XXUnit::WriteOutBuffer(std::uint32_t count)
{
    // Starts at 0 because the driver leaves it untouched when it fails before sending. A partial
    // write returns its real count, which sendRequest() compares with the request length.
    std::uint32_t written = 0;
    count = std::min<std::uint32_t>(count, OutBufferSize);
    const Status st = driver_.Write(DeviceHandle, OutBuffer.data(), count, &written);
    reported("FT_Write", st);
    return std::min(written, count);
}

std::uint32_t D2XXUnit::ReadInBuffer(std::uint32_t count)
{
    // A one-byte read that fails without a count still claims its byte.
    std::uint32_t read = count == 1 ? 1 : 0;
    count = std::min<std::uint32_t>(count, InBufferSize);
    const Status st = driver_.Read(DeviceHandle, InBuffer.get(), count, &read);
    reported("FT_Read", st);
    return std::min(read, count);
}

std::uint32_t D2XXUnit::ReadWaiting()
{
    // The count may be stale or exceed the buffer: 2000000 waiting bytes give a read of 1048576,
    // and the rest needs another query and read.
    const auto want = std::min<std::uint32_t>(BytesWaiting, InBufferSize);
    return std::min(ReadInBuffer(want), want);
}

} // namespace druvin::link
