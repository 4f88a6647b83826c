#include "link/sim_driver.h"

#include <algorithm>
#include <chrono>

#include "core/protocol.h"

namespace druvin::link {

namespace {

class Lcg {
public:
    explicit Lcg(std::uint32_t seed) : x_(seed) {}
    // Uniform in [-1, 1).
    double next()
    {
        x_ = x_ * 1103515245u + 12345u;
        return static_cast<double>((x_ >> 8) & 0xFFFF) / 32768.0 - 1.0;
    }

private:
    std::uint32_t x_;
};

void putSlot(std::vector<std::uint8_t> &block, int slot, std::uint8_t code, std::uint16_t raw)
{
    writeSlot(block.data(), slot, {code, raw});
}

std::uint16_t rawOf(double dbm)
{
    const double raw = dbm * 1000.0 + PowerOffset;
    return static_cast<std::uint16_t>(std::clamp(raw + 0.5, 0.0, 65535.0));
}

} // namespace

std::int64_t SteadyClock::nowMicros() const
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t VirtualClock::nowMicros() const
{
    const std::int64_t start = realStart_.load();
    return now_.load() + (start < 0 ? 0 : SteadyClock().nowMicros() - start);
}

void VirtualClock::runInRealTime()
{
    std::int64_t idle = -1;
    realStart_.compare_exchange_strong(idle, SteadyClock().nowMicros());
}

std::vector<std::uint8_t> defaultSimBlock()
{
    // Erased memory reads 0xFF throughout.
    std::vector<std::uint8_t> block(BlockLength, 0xFF);
    Lcg noise(20240611u);
    int slot = 1;
    // Single-mode patch cords at 1310 and 1550 nm behind a -5 dBm source.
    for (int cord = 0; cord < 60; ++cord) {
        const double loss = 0.25 + 0.2 * noise.next();
        putSlot(block, slot++, Nm1310, rawOf(-5.0 - loss - 0.05 * noise.next()));
        putSlot(block, slot++, Nm1550, rawOf(-5.0 - loss * 0.8 - 0.05 * noise.next()));
    }
    // Splitter legs on all four PON wavelengths; one leg is broken.
    for (int leg = 0; leg < 30; ++leg) {
        const bool broken = leg == 17;
        for (std::uint8_t code : {Nm1310, Nm1490, Nm1550, Nm1625}) {
            const double dbm = broken ? -48.0 + noise.next() : -13.8 + 0.6 * noise.next();
            putSlot(block, slot++, code, rawOf(dbm));
        }
    }
    // Multimode cords at 850 and 1300 nm.
    for (int cord = 0; cord < 30; ++cord) {
        putSlot(block, slot++, Nm850, rawOf(-20.0 + 0.5 * noise.next()));
        putSlot(block, slot++, Nm1300, rawOf(-20.6 + 0.5 * noise.next()));
    }
    // Two readings taken with the detector overloaded, one with no fibre.
    putSlot(block, 150, Nm1550, 65535);
    putSlot(block, 262, Nm850, 65521);
    putSlot(block, 300, Nm1310, 0);
    // Records deleted on the tester leave their slots empty.
    for (int deleted : {57, 58, 133, 201, 277})
        putSlot(block, deleted, EmptySlotCode, 0xFFFF);
    // Header: a signature and the number of the last slot used.
    block[0] = 0x55;
    block[1] = 0xAA;
    block[2] = static_cast<std::uint8_t>(slot - 1);
    block[3] = static_cast<std::uint8_t>((slot - 1) >> 8);
    block[4] = 0x01;
    block[5] = 0x00;
    return block;
}

SimDriver::SimDriver(std::vector<std::uint8_t> block, std::shared_ptr<const Clock> clock)
    : clock_(clock ? std::move(clock) : std::make_shared<SteadyClock>()), block_(std::move(block))
{
    devices_.push_back(Device{"FT232R USB UART"});
}

void SimDriver::loseHandles()
{
    for (auto &port : ports_)
        port.second.lost = true;
}

void SimDriver::setDevices(std::vector<std::string> descriptions)
{
    std::lock_guard<std::mutex> lock(m_);
    loseHandles();
    devices_.clear();
    for (auto &d : descriptions)
        devices_.push_back(Device{std::move(d)});
}

void SimDriver::setAnswering(bool answering)
{
    std::lock_guard<std::mutex> lock(m_);
    answering_ = answering;
}

void SimDriver::cutAnswerAfter(std::optional<std::size_t> n)
{
    std::lock_guard<std::mutex> lock(m_);
    cut_ = n;
}

void SimDriver::setExtraBytes(std::vector<std::uint8_t> bytes)
{
    std::lock_guard<std::mutex> lock(m_);
    extra_ = std::move(bytes);
}

void SimDriver::setMemory(std::vector<std::uint8_t> block)
{
    std::lock_guard<std::mutex> lock(m_);
    block_ = std::move(block);
}

void SimDriver::send(const std::vector<std::uint8_t> &bytes)
{
    std::lock_guard<std::mutex> lock(m_);
    for (auto &dev : devices_)
        if (dev.open)
            queueOnLine(dev, bytes);
}

std::size_t SimDriver::bytesInFlight() const
{
    std::lock_guard<std::mutex> lock(m_);
    std::size_t n = 0;
    for (const auto &dev : devices_)
        n += dev.line.size() + dev.rx.size();
    return n;
}

SimDriver::Device *SimDriver::device(Handle handle, Status &st)
{
    auto it = ports_.find(handle);
    if (it == ports_.end()) {
        st = status::InvalidHandle;
        return nullptr;
    }
    if (it->second.lost) {
        st = status::IoError;
        return nullptr;
    }
    st = status::Ok;
    return &devices_[it->second.device];
}

void SimDriver::deliver(Device &dev)
{
    if (dev.line.empty())
        return;
    const std::int64_t elapsed = clock_->nowMicros() - dev.lineStart;
    const std::size_t onWire = elapsed <= 0 ? 0 : static_cast<std::size_t>(elapsed * BytesPerSecond / 1000000);
    // The bridge hands over full packets; the tail goes once the line is quiet.
    std::size_t n = onWire >= dev.line.size() ? dev.line.size() : onWire / PacketBytes * PacketBytes;
    dev.rx.insert(dev.rx.end(), dev.line.begin(), dev.line.begin() + static_cast<std::ptrdiff_t>(n));
    dev.line.erase(dev.line.begin(), dev.line.begin() + static_cast<std::ptrdiff_t>(n));
    // Keep packet boundaries and timing relative to what is still on the line.
    dev.lineStart += static_cast<std::int64_t>(n) * 1000000 / BytesPerSecond;
}

void SimDriver::queueOnLine(Device &dev, const std::vector<std::uint8_t> &bytes)
{
    if (bytes.empty())
        return;
    deliver(dev);
    if (dev.line.empty())
        dev.lineStart = clock_->nowMicros();
    dev.line.insert(dev.line.end(), bytes.begin(), bytes.end());
}

Status SimDriver::ListDevices(std::int32_t *count)
{
    std::lock_guard<std::mutex> lock(m_);
    *count = static_cast<std::int32_t>(devices_.size());
    return status::Ok;
}

Status SimDriver::ListDevices(std::uint32_t index, char *description, std::size_t capacity)
{
    std::lock_guard<std::mutex> lock(m_);
    if (index >= devices_.size())
        return status::DeviceNotFound;
    return copyDescription(devices_[index].description, description, capacity);
}

Status SimDriver::OpenEx(const char *description, Handle *handle)
{
    std::lock_guard<std::mutex> lock(m_);
    for (std::size_t i = 0; i < devices_.size(); ++i)
        if (devices_[i].description == description)
            return openDevice(i, handle);
    return status::DeviceNotFound;
}

Status SimDriver::Open(std::uint32_t index, Handle *handle)
{
    std::lock_guard<std::mutex> lock(m_);
    if (index >= devices_.size())
        return status::DeviceNotFound;
    return openDevice(index, handle);
}

Status SimDriver::openDevice(std::size_t index, Handle *handle)
{
    Device &dev = devices_[index];
    if (dev.open)
        return status::DeviceNotOpened;
    dev.open = true;
    dev.requestMatched = 0;
    dev.line.clear();
    dev.rx.clear();
    const Handle h = nextHandle_++;
    ports_[h] = Port{index};
    *handle = h;
    return status::Ok;
}

// The simulated devices are named by their index: device file sim<n>, serial number SIM<n>.
Status SimDriver::nameOf(Handle handle, const char *prefix, std::string *name)
{
    std::lock_guard<std::mutex> lock(m_);
    auto it = ports_.find(handle);
    if (it == ports_.end())
        return status::InvalidHandle;
    *name = prefix + std::to_string(it->second.device);
    return status::Ok;
}

Status SimDriver::GetSerialNumber(Handle handle, std::string *serial)
{
    return nameOf(handle, "SIM", serial);
}

Status SimDriver::GetDeviceFile(Handle handle, std::string *file)
{
    return nameOf(handle, "sim", file);
}

Status SimDriver::Close(Handle handle)
{
    std::lock_guard<std::mutex> lock(m_);
    auto it = ports_.find(handle);
    if (it == ports_.end())
        return status::InvalidHandle;
    if (!it->second.lost)
        devices_[it->second.device].open = false;
    ports_.erase(it);
    return status::Ok;
}

Status SimDriver::Purge(Handle handle, std::uint32_t mask)
{
    std::lock_guard<std::mutex> lock(m_);
    Status st;
    Device *dev = device(handle, st);
    if (!dev)
        return st;
    if (mask & PurgeRx)
        dev->rx.clear();
    return status::Ok;
}

Status SimDriver::lineSetting(Handle handle)
{
    std::lock_guard<std::mutex> lock(m_);
    Status st;
    device(handle, st);
    return st;
}

Status SimDriver::SetBaudRate(Handle handle, std::uint32_t baudRate)
{
    const Status st = lineSetting(handle);
    if (st != status::Ok)
        return st;
    return baudRate >= 300 && baudRate <= 3000000 ? status::Ok : status::InvalidBaudRate;
}

Status SimDriver::SetDataCharacteristics(Handle handle, std::uint8_t, std::uint8_t, std::uint8_t)
{
    return lineSetting(handle);
}

Status SimDriver::SetFlowControl(Handle handle, std::uint16_t, std::uint8_t, std::uint8_t)
{
    return lineSetting(handle);
}

Status SimDriver::SetChars(Handle handle, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t)
{
    return lineSetting(handle);
}

Status SimDriver::SetLatencyTimer(Handle handle, std::uint8_t)
{
    return lineSetting(handle);
}

Status SimDriver::GetLatencyTimer(Handle handle, std::uint8_t *milliseconds)
{
    const Status st = lineSetting(handle);
    if (st == status::Ok)
        *milliseconds = PacketMillis;
    return st;
}

Status SimDriver::GetQueueStatus(Handle handle, std::uint32_t *bytesWaiting)
{
    std::lock_guard<std::mutex> lock(m_);
    Status st;
    Device *dev = device(handle, st);
    if (!dev)
        return st;
    deliver(*dev);
    *bytesWaiting = static_cast<std::uint32_t>(dev->rx.size());
    return status::Ok;
}

Status SimDriver::Write(Handle handle, const void *buffer, std::uint32_t count, std::uint32_t *written)
{
    std::lock_guard<std::mutex> lock(m_);
    Status st;
    Device *dev = device(handle, st);
    if (!dev)
        return st;
    const auto *bytes = static_cast<const std::uint8_t *>(buffer);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t b = bytes[i];
        if (b == DownloadRequestBytes[dev->requestMatched])
            ++dev->requestMatched;
        else
            dev->requestMatched = b == DownloadRequestBytes[0] ? 1 : 0;
        if (dev->requestMatched == sizeof DownloadRequestBytes) {
            dev->requestMatched = 0;
            if (answering_) {
                std::vector<std::uint8_t> answer = block_;
                if (cut_ && *cut_ < answer.size())
                    answer.resize(*cut_);
                answer.insert(answer.end(), extra_.begin(), extra_.end());
                queueOnLine(*dev, answer);
            }
        }
    }
    *written = count;
    return status::Ok;
}

Status SimDriver::Read(Handle handle, void *buffer, std::uint32_t count, std::uint32_t *read)
{
    std::lock_guard<std::mutex> lock(m_);
    Status st;
    Device *dev = device(handle, st);
    if (!dev)
        return st;
    deliver(*dev);
    const std::size_t n = std::min<std::size_t>(count, dev->rx.size());
    std::copy_n(dev->rx.begin(), n, static_cast<std::uint8_t *>(buffer));
    dev->rx.erase(dev->rx.begin(), dev->rx.begin() + static_cast<std::ptrdiff_t>(n));
    *read = static_cast<std::uint32_t>(n);
    return status::Ok;
}

} // namespace druvin::link
