#include "link/serial_driver.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "link/sysfs_attribute.h"
#include "link/tty_line.h"

namespace druvin::link {

namespace fs = std::filesystem;

struct SerialDriver::Port {
    TtyLine line;
    std::string name;
    std::string serial;
    fs::path classEntry; // its sysfs tty entry; gone once the device is unplugged
};

SerialDriver::SerialDriver() : SerialDriver(Options{})
{
}

SerialDriver::SerialDriver(Options options) : options_(std::move(options))
{
}

SerialDriver::~SerialDriver() = default;

void SerialDriver::tell(const std::string &text)
{
    {
        std::lock_guard<std::mutex> lock(m_);
        // Every search tick would repeat it.
        if (text == lastDiagnostic_)
            return;
        lastDiagnostic_ = text;
    }
    if (options_.diagnostic)
        options_.diagnostic(text);
    else
        std::fprintf(stderr, "druvin: %s\n", text.c_str());
}

std::vector<SerialDriver::Found> SerialDriver::attached() const
{
    std::vector<Found> found = enumerate();
    addByIdNames(options_.devRoot, found);
    return found;
}

std::shared_ptr<SerialDriver::Port> SerialDriver::port(Handle handle, Status &st) const
{
    std::lock_guard<std::mutex> lock(m_);
    auto it = ports_.find(handle);
    if (it == ports_.end()) {
        st = status::InvalidHandle;
        return nullptr;
    }
    st = status::Ok;
    return it->second;
}

Status SerialDriver::ListDevices(std::int32_t *count)
{
    *count = static_cast<std::int32_t>(enumerate().size());
    return status::Ok;
}

Status SerialDriver::ListDevices(std::uint32_t index, char *description, std::size_t capacity)
{
    const auto found = enumerate();
    if (index >= found.size())
        return status::DeviceNotFound;
    return copyDescription(found[index].description, description, capacity);
}

Status SerialDriver::OpenEx(const char *description, Handle *handle)
{
    const auto found = enumerate();
    const auto it =
        std::find_if(found.begin(), found.end(), [&](const Found &f) { return f.description == description; });
    if (it == found.end())
        return status::DeviceNotFound;
    return open(*it, handle);
}

Status SerialDriver::Open(std::uint32_t index, Handle *handle)
{
    const auto found = enumerate();
    if (index >= found.size())
        return status::DeviceNotFound;
    return open(found[index], handle);
}

Status SerialDriver::GetDeviceFile(Handle handle, std::string *file)
{
    Status st;
    auto p = port(handle, st);
    if (!p)
        return st;
    *file = (fs::path(options_.devRoot) / p->name).string();
    return status::Ok;
}

Status SerialDriver::GetSerialNumber(Handle handle, std::string *serial)
{
    Status st;
    auto p = port(handle, st);
    if (!p)
        return st;
    *serial = p->serial;
    return status::Ok;
}

Status SerialDriver::Close(Handle handle)
{
    std::shared_ptr<Port> p;
    {
        std::lock_guard<std::mutex> lock(m_);
        auto it = ports_.find(handle);
        if (it == ports_.end())
            return status::InvalidHandle;
        p = std::move(it->second);
        ports_.erase(it);
    }
    // The descriptor closes when the last call using it returns.
    return status::Ok;
}

Status SerialDriver::open(const Found &found, Handle *handle)
{
    const std::string node = (fs::path(options_.devRoot) / found.name).string();
    auto port = std::make_shared<Port>();
    port->name = found.name;
    port->serial = found.serial;
    port->classEntry = fs::path(options_.sysfsRoot) / "class" / "tty" / found.name;
    std::string why;
    const Status st = port->line.open(node, node + " (" + found.description + ")", why);
    if (st != status::Ok) {
        tell(why);
        return st;
    }
    std::lock_guard<std::mutex> lock(m_);
    const Handle h = nextHandle_++;
    ports_[h] = std::move(port);
    *handle = h;
    lastDiagnostic_.clear();
    return status::Ok;
}

Status SerialDriver::Purge(Handle handle, std::uint32_t mask)
{
    Status st;
    auto p = port(handle, st);
    return p ? p->line.purge(mask & PurgeRx, mask & PurgeTx) : st;
}

Status SerialDriver::SetBaudRate(Handle handle, std::uint32_t baudRate)
{
    Status st;
    auto p = port(handle, st);
    return p ? p->line.setBaudRate(baudRate) : st;
}

Status SerialDriver::SetDataCharacteristics(Handle handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                            std::uint8_t parity)
{
    Status st;
    auto p = port(handle, st);
    return p ? p->line.setDataCharacteristics(wordLength, stopBits, parity) : st;
}

Status SerialDriver::SetFlowControl(Handle handle, std::uint16_t flowControl, std::uint8_t xon, std::uint8_t xoff)
{
    Status st;
    auto p = port(handle, st);
    return p ? p->line.setFlowControl(flowControl, xon, xoff) : st;
}

Status SerialDriver::SetChars(Handle handle, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t)
{
    // ftdi_sio offers no event or error character; accepted so that callers
    // configure the line the same way on every backend.
    Status st;
    return port(handle, st) ? status::Ok : st;
}

Status SerialDriver::SetLatencyTimer(Handle handle, std::uint8_t milliseconds)
{
    Status st;
    auto p = port(handle, st);
    if (!p)
        return st;
    return writeLatencyTimer(p->classEntry, milliseconds) ? status::Ok : status::OtherError;
}

Status SerialDriver::GetLatencyTimer(Handle handle, std::uint8_t *milliseconds)
{
    Status st;
    auto p = port(handle, st);
    if (!p)
        return st;
    return readLatencyTimer(p->classEntry, *milliseconds) ? status::Ok : status::OtherError;
}

Status SerialDriver::GetQueueStatus(Handle handle, std::uint32_t *bytesWaiting)
{
    Status st;
    auto p = port(handle, st);
    if (!p)
        return st;
    std::uint32_t n = 0;
    st = p->line.queued(n);
    if (st != status::Ok)
        return st;
    // An unplugged device can leave a descriptor that still answers for a moment.
    std::error_code ec;
    if (!fs::exists(p->classEntry, ec))
        return status::IoError;
    *bytesWaiting = n;
    return status::Ok;
}

Status SerialDriver::Write(Handle handle, const void *buffer, std::uint32_t count, std::uint32_t *written)
{
    Status st;
    auto p = port(handle, st);
    return p ? p->line.write(buffer, count, written) : st;
}

Status SerialDriver::Read(Handle handle, void *buffer, std::uint32_t count, std::uint32_t *read)
{
    Status st;
    auto p = port(handle, st);
    return p ? p->line.read(buffer, count, read) : st;
}

} // namespace druvin::link
