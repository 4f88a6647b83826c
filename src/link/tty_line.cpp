/*
 * Drives one serial line through termios and non-blocking descriptor calls, turning errno values
 * into statuses. open() has to succeed first: it takes the descriptor, claims the line and makes
 * it raw, and the other calls work on that stored descriptor. Changes of line settings go through
 * modify(), which starts from the settings in force, so one setter leaves another's choices alone.
 * write() keeps trying until a deadline, while read() takes just what has already arrived.
 */
#include "link/tty_line.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace druvin::link {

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

// termios takes speeds as B constants, so just the rates listed here can be set: 9600 gives B9600,
// while 250000 clears `ok` and setBaudRate() answers InvalidBaudRate. `ok` must be checked, since
// the B0 returned with it is itself a valid setting that hangs up the line.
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

TtyLine::~TtyLine()
{
    if (fd_ >= 0) {
        // The exclusive mark belongs to the tty, not to this descriptor, so it is cleared while
        // the descriptor is still open. The flock needs no such step; it goes with the close.
        if (exclusive_)
            ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
    }
}

template <typename Change> Status TtyLine::modify(Change change)
{
    termios t{};
    if (::tcgetattr(fd_, &t) != 0)
        return errnoStatus(errno);
    // A change that refuses returns before anything is written, so the line keeps its old
    // settings.
    const Status st = change(t);
    if (st != status::Ok)
        return st;
    if (::tcsetattr(fd_, TCSANOW, &t) != 0)
        return errnoStatus(errno);
    return status::Ok;
}

Status TtyLine::open(const std::string &node, const std::string &what, std::string &why)
{
    // O_NONBLOCK keeps the open from waiting for a carrier and later makes reads and writes return
    // EAGAIN instead of blocking. O_NOCTTY keeps the line from becoming the program's controlling
    // terminal.
    const int fd = ::open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        why = std::string("cannot open ") + what + ": " + std::strerror(e);
        if (e == EACCES || e == EPERM)
            why += "; the user needs read and write access to it (on Debian: the dialout group)";
        if (e == EBUSY)
            why += "; another program holds it";
        // ENODEV and ENXIO mean a missing device here, whereas errnoStatus() reports them as an
        // I/O error on a line already open.
        return e == ENOENT || e == ENODEV || e == ENXIO ? status::DeviceNotFound : status::DeviceNotOpened;
    }
    // Stored before the checks below, so that the destructor closes the descriptor when one of
    // them fails.
    fd_ = fd;
    if (!::isatty(fd)) {
        why = "cannot open " + what + ": not a serial line";
        return status::DeviceNotOpened;
    }
    // One program at a time on the tester. Root opens a line that another
    // program made exclusive, so its mark is looked at too.
    int heldExclusive = 0;
    // The order matters: the mark is read before TIOCEXCL sets it, as afterwards our own mark
    // would look like another program's. LOCK_NB makes a held lock fail at once instead of
    // waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCGEXCL, &heldExclusive) != 0 || heldExclusive != 0 ||
        ::ioctl(fd, TIOCEXCL) != 0) {
        why = "cannot open " + what + ": it is in use by another program";
        return status::DeviceNotOpened;
    }
    exclusive_ = true;
    // Raw from the start: a cooked line would echo the tester's bytes back to it.
    const Status st = modify([](termios &t) {
        cfmakeraw(&t);
        // CLOCAL ignores the modem control lines, so a missing carrier does not matter; CREAD
        // turns the receiver on.
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        return status::Ok;
    });
    if (st != status::Ok) {
        why = "cannot open " + what + ": its line settings cannot be set (" + std::strerror(errno) + ")";
        return st;
    }
    return status::Ok;
}

Status TtyLine::purge(bool rx, bool tx)
{
    if (!rx && !tx)
        return status::Ok;
    if (::tcflush(fd_, rx && tx ? TCIOFLUSH : rx ? TCIFLUSH : TCOFLUSH) != 0)
        return errnoStatus(errno);
    return status::Ok;
}

Status TtyLine::setBaudRate(std::uint32_t baudRate)
{
    bool ok = false;
    const speed_t speed = speedOf(baudRate, ok);
    if (!ok)
        return status::InvalidBaudRate;
    return modify([speed](termios &t) {
        if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0)
            return status::InvalidBaudRate;
        return status::Ok;
    });
}

Status TtyLine::setDataCharacteristics(std::uint8_t wordLength, std::uint8_t stopBits, std::uint8_t parity)
{
    if ((wordLength != Bits7 && wordLength != Bits8) || (stopBits != StopBits1 && stopBits != StopBits2) ||
        parity > ParitySpace)
        return status::InvalidParameter;
    return modify([&](termios &t) {
        // Cleared first because CSIZE is a field of several bits: on Linux CS8 is octal 60 and CS7
        // is 40, so adding CS7 to an old CS8 would still leave 8 bits.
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
        // CMSPAR makes the parity bit constant: 1 with PARODD (mark), 0 without it (space).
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

Status TtyLine::setFlowControl(std::uint16_t flowControl, std::uint8_t xon, std::uint8_t xoff)
{
    // termios has no DTR/DSR handshake.
    if (flowControl != FlowNone && flowControl != FlowRtsCts && flowControl != FlowXonXoff)
        return status::InvalidParameter;
    return modify([&](termios &t) {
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

Status TtyLine::queued(std::uint32_t &bytes)
{
    int n = 0;
    if (::ioctl(fd_, FIONREAD, &n) != 0)
        return errnoStatus(errno);
    // A negative count would turn into a huge unsigned one, -1 into 4294967295.
    bytes = static_cast<std::uint32_t>(std::max(n, 0));
    return status::Ok;
}

Status TtyLine::write(const void *buffer, std::uint32_t count, std::uint32_t *written)
{
    const auto *bytes = static_cast<const std::uint8_t *>(buffer);
    std::uint32_t sent = 0;
    // One deadline covers the whole call, however many pieces the data goes out in. Running into
    // it still returns Ok, so the caller must compare `written` with `count` to notice a partial
    // write.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WriteTimeoutMs);
    while (sent < count) {
        const ssize_t n = ::write(fd_, bytes + sent, count - sent);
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
        // Waits for room for no longer than what remains: 400 ms into the call, at most 600. The
        // result of poll is not needed, since the next write shows whether the line takes bytes or
        // has failed.
        pollfd pfd{fd_, POLLOUT, 0};
        ::poll(&pfd, 1, static_cast<int>(left.count()));
    }
    *written = sent;
    return status::Ok;
}

Status TtyLine::read(void *buffer, std::uint32_t count, std::uint32_t *read)
{
    if (count == 0) {
        *read = 0;
        return status::Ok;
    }
    ssize_t n;
    do
        n = ::read(fd_, buffer, count);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        // EAGAIN only means that nothing has arrived yet, which counts as a successful read of 0
        // bytes.
        if (errno != EAGAIN)
            return errnoStatus(errno);
        n = 0;
    }
    *read = static_cast<std::uint32_t>(n);
    return status::Ok;
}

} // namespace druvin::link
