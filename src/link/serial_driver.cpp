#include "link/serial_driver.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "link/sysfs_attribute.h"

namespace druvin::link {

namespace fs = std::filesystem;

namespace {

constexpr int WriteTimeoutMs = 1000;

Status errnoStatus(int e)
{
    switch (e) {
    case EIO:
    case ENODEV:
    case ENXIO:
    case EPIPE:
        return status::IoError;
    case EBADF:
        return status::InvalidHandle;
    case EINVAL:
        return status::InvalidParameter;
    case ENOMEM:
    case ENOSPC:
        return status::InsufficientResources;
    default:
        return status::OtherError;
    }
}

// ttyUSB2 before ttyUSB10.
bool nameLess(const std::string &a, const std::string &b)
{
    const auto split = [](const std::string &s) {
        std::size_t digits = s.size();
        while (digits > 0 && s[digits - 1] >= '0' && s[digits - 1] <= '9')
            --digits;
        const std::string number = s.substr(digits);
        return std::make_pair(s.substr(0, digits), number.empty() || number.size() > 9 ? -1L : std::stol(number));
    };
    const auto ka = split(a), kb = split(b);
    if (ka != kb)
        return ka < kb;
    return a < b;
}

speed_t speedOf(std::uint32_t baud, bool &ok)
{
    static const std::pair<std::uint32_t, speed_t> Speeds[] = {
        {300, B300},         {600, B600},         {1200, B1200},       {2400, B2400},       {4800, B4800},
        {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},     {115200, B115200},
        {230400, B230400},   {460800, B460800},   {500000, B500000},   {576000, B576000},   {921600, B921600},
        {1000000, B1000000}, {1500000, B1500000}, {2000000, B2000000}, {3000000, B3000000},
    };
    for (const auto &s : Speeds)
        if (s.first == baud) {
            ok = true;
            return s.second;
        }
    ok = false;
    return B0;
}

} // namespace

struct SerialDriver::Port {
    int fd = -1;
    std::string name;
    fs::path classEntry; // its sysfs tty entry; gone once the device is unplugged
    // Set only once this port made the line exclusive: a lock another
    // program holds is never ours to release (root may open through it).
    bool exclusive = false;

    ~Port()
    {
        if (fd >= 0) {
            if (exclusive)
                ::ioctl(fd, TIOCNXCL);
            ::close(fd);
        }
    }

    // Applies a change to the line settings.
    template <typename Change> Status modify(Change change)
    {
        termios t{};
        if (::tcgetattr(fd, &t) != 0)
            return errnoStatus(errno);
        const Status st = change(t);
        if (st != status::Ok)
            return st;
        if (::tcsetattr(fd, TCSANOW, &t) != 0)
            return errnoStatus(errno);
        return status::Ok;
    }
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

std::vector<SerialDriver::Found> SerialDriver::enumerate() const
{
    std::vector<Found> found;
    std::error_code ec;
    const fs::path root = fs::canonical(options_.sysfsRoot, ec);
    if (ec)
        return found;
    for (const auto &entry : fs::directory_iterator(root / "class" / "tty", ec)) {
        // ftdi_sio names its ttys ttyUSB*. Resolving every console and
        // pseudo-terminal link too made each search tick cost milliseconds.
        if (entry.path().filename().string().compare(0, 6, "ttyUSB") != 0)
            continue;
        std::error_code ec2;
        fs::path dir = fs::canonical(entry.path() / "device", ec2);
        if (ec2)
            continue; // virtual terminals have no device
        // Up from the tty's device to the USB device that carries the ids.
        for (int depth = 0; depth < 12 && dir != root && dir.has_relative_path(); ++depth, dir = dir.parent_path()) {
            std::string vendor;
            if (!readAttribute(dir / "idVendor", vendor))
                continue;
            if (trimmed(vendor) == "0403") {
                Found f{entry.path().filename().string(), {}, {}, {}};
                readAttribute(dir / "product", f.description);
                if (readAttribute(dir / "serial", f.serial))
                    f.serial = trimmed(f.serial);
                found.push_back(std::move(f));
            }
            break;
        }
    }
    std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) { return nameLess(a.name, b.name); });
    if (!options_.port.empty()) {
        // Resolved at each search: a replugged bridge may come back under another node.
        std::error_code ec2;
        const fs::path named = fs::canonical(options_.port, ec2);
        found.erase(std::remove_if(found.begin(), found.end(),
                                   [&](const Found &f) {
                                       std::error_code ec3;
                                       return ec2 || named != fs::canonical(fs::path(options_.devRoot) / f.name, ec3);
                                   }),
                    found.end());
    }
    if (!options_.serial.empty())
        found.erase(
            std::remove_if(found.begin(), found.end(), [&](const Found &f) { return f.serial != options_.serial; }),
            found.end());
    return found;
}

std::vector<SerialDriver::Found> SerialDriver::attached() const
{
    std::vector<Found> found = enumerate();
    if (found.empty())
        return found;
    std::vector<fs::path> nodes;
    for (const Found &f : found) {
        std::error_code ec;
        nodes.push_back(fs::canonical(fs::path(options_.devRoot) / f.name, ec));
    }
    // udev's stable names; each links to one of the nodes.
    std::error_code ec;
    for (const auto &link : fs::directory_iterator(fs::path(options_.devRoot) / "serial" / "by-id", ec)) {
        std::error_code ec2;
        const fs::path target = fs::canonical(link.path(), ec2);
        if (ec2)
            continue;
        for (std::size_t i = 0; i < found.size(); ++i)
            if (found[i].byIdName.empty() && !nodes[i].empty() && target == nodes[i])
                found[i].byIdName = link.path().filename().string();
    }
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

Status SerialDriver::open(const Found &found, Handle *handle)
{
    const std::string node = (fs::path(options_.devRoot) / found.name).string();
    const std::string what = node + " (" + found.description + ")";
    const int fd = ::open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        std::string why = std::string("cannot open ") + what + ": " + std::strerror(e);
        if (e == EACCES || e == EPERM)
            why += "; the user needs read and write access to it (on Debian: the dialout group)";
        if (e == EBUSY)
            why += "; another program holds it";
        tell(why);
        return e == ENOENT || e == ENODEV || e == ENXIO ? status::DeviceNotFound : status::DeviceNotOpened;
    }
    auto port = std::make_shared<Port>();
    port->fd = fd;
    port->name = found.name;
    port->classEntry = fs::path(options_.sysfsRoot) / "class" / "tty" / found.name;

    if (!::isatty(fd)) {
        tell("cannot open " + what + ": not a serial line");
        return status::DeviceNotOpened;
    }
    // One program at a time on the tester. Root opens a line that another
    // program made exclusive, so its mark is looked at too.
    int heldExclusive = 0;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCGEXCL, &heldExclusive) != 0 || heldExclusive != 0 ||
        ::ioctl(fd, TIOCEXCL) != 0) {
        tell("cannot open " + what + ": it is in use by another program");
        return status::DeviceNotOpened;
    }
    port->exclusive = true;
    // Raw from the start: a cooked line would echo the tester's bytes back to it.
    const Status st = port->modify([](termios &t) {
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        return status::Ok;
    });
    if (st != status::Ok) {
        tell("cannot open " + what + ": its line settings cannot be set (" + std::strerror(errno) + ")");
        return st;
    }

    std::lock_guard<std::mutex> lock(m_);
    const Handle h = nextHandle_++;
    ports_[h] = std::move(port);
    *handle = h;
    lastDiagnostic_.clear();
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

Status SerialDriver::Purge(Handle handle, std::uint32_t mask)
{
    Status st;
    auto p = port(handle, st);
    if (!p)
        return st;
    const bool rx = mask & PurgeRx, tx = mask & PurgeTx;
    if (!rx && !tx)
        return status::Ok;
    if (::tcflush(p->fd, rx && tx ? TCIOFLUSH : rx ? TCIFLUSH : TCOFLUSH) != 0)
        return errnoStatus(errno);
    return status::Ok;
}

Status SerialDriver::SetBaudRate(Handle handle, std::uint32_t baudRate)
{
    Status st;
    auto p = port(handle, st);
    if (!p)
        return st;
    bool ok = false;
    const speed_t speed = speedOf(baudRate, ok);
    if (!ok)
        return status::InvalidBaudRate;
    return p->modify([speed](termios &t) {
        if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0)
            return status::InvalidBaudRate;
        return status::Ok;
    });
}

Status SerialDriver::SetDataCharacteristics(Handle handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                            std::uint8_t parity)
{
    Status st;
    auto p = port(handle, st);
    if (!p)
        return st;
    if ((wordLength != Bits7 && wordLength != Bits8) || (stopBits != StopBits1 && stopBits != StopBits2) ||
        parity > ParitySpace)
        return status::InvalidParameter;
    return p->modify([&](termios &t) {
        t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
        t.c_cflag |= wordLength == Bits8 ? CS8 : CS7;
        if (stopBits == StopBits2)
            t.c_cflag |= CSTOPB;
        switch (parity) {
        case ParityOdd:
            t.c_cflag |= PARENB | PARODD;
            break;
        case ParityEven:
            t.c_cflag |= PARENB;
            break;
        case ParityMark:
            t.c_cflag |= PARENB | PARODD | CMSPAR;
            break;
        case ParitySpace:
            t.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
        }
        return status::Ok;
    });
}

Status SerialDriver::SetFlowControl(Handle handle, std::uint16_t flowControl, std::uint8_t xon, std::uint8_t xoff)
{
    Status st;
    auto p = port(handle, st);
    if (!p)
        return st;
    // termios has no DTR/DSR handshake.
    if (flowControl != FlowNone && flowControl != FlowRtsCts && flowControl != FlowXonXoff)
        return status::InvalidParameter;
    return p->modify([&](termios &t) {
        t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
        t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
        if (flowControl == FlowRtsCts)
            t.c_cflag |= CRTSCTS;
        if (flowControl == FlowXonXoff) {
            t.c_iflag |= IXON | IXOFF;
            t.c_cc[VSTART] = xon;
            t.c_cc[VSTOP] = xoff;
        }
        return status::Ok;
    });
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
    int n = 0;
    if (::ioctl(p->fd, FIONREAD, &n) != 0)
        return errnoStatus(errno);
    // An unplugged device can leave a descriptor that still answers for a moment.
    std::error_code ec;
    if (!fs::exists(p->classEntry, ec))
        return status::IoError;
    *bytesWaiting = static_cast<std::uint32_t>(std::max(n, 0));
    return status::Ok;
}

Status SerialDriver::Write(Handle handle, const void *buffer, std::uint32_t count, std::uint32_t *written)
{
    Status st;
    auto p = port(handle, st);
    if (!p)
        return st;
    const auto *bytes = static_cast<const std::uint8_t *>(buffer);
    std::uint32_t sent = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WriteTimeoutMs);
    while (sent < count) {
        const ssize_t n = ::write(p->fd, bytes + sent, count - sent);
        if (n > 0) {
            sent += static_cast<std::uint32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            const int e = errno;
            *written = sent;
            return errnoStatus(e);
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break; // the line is stuck: report what went out
        pollfd pfd{p->fd, POLLOUT, 0};
        ::poll(&pfd, 1, static_cast<int>(left.count()));
    }
    *written = sent;
    return status::Ok;
}

Status SerialDriver::Read(Handle handle, void *buffer, std::uint32_t count, std::uint32_t *read)
{
    Status st;
    auto p = port(handle, st);
    if (!p)
        return st;
    if (count == 0) {
        *read = 0;
        return status::Ok;
    }
    ssize_t n;
    do
        n = ::read(p->fd, buffer, count);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno != EAGAIN)
            return errnoStatus(errno);
        n = 0;
    }
    *read = static_cast<std::uint32_t>(n);
    return status::Ok;
}

} // namespace druvin::link
