// The Linux serial backend against a pseudo-terminal whose master side plays
// the tester, found through a made-up sysfs tree that points at it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "link/blocking_link.h"
#include "link/serial_driver.h"
#include "support.h"

namespace druvin::link {
namespace {

namespace fs = std::filesystem;

const std::vector<std::uint8_t> Request = {128, 50, 77, 32};

void writeFile(const fs::path &path, const std::string &text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

class SerialTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() / ("druvin-serial-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(::grantpt(master_), 0);
        ASSERT_EQ(::unlockpt(master_), 0);
        const std::string slave = ::ptsname(master_);

        // USB bridges as ftdi_sio shows them: tty -> port -> interface -> device.
        addUsbTty("ttyUSB0", "0403", "FT232R USB UART\n", "A50285BI\n");
        addUsbTty("ttyUSB2", "0403", "FT232R USB UART \n");
        addUsbTty("ttyUSB10", "0403", "UB232R\n");
        addUsbTty("ttyACM0", "2341", "Uno\n");
        fs::create_directories(sys() / "devices/platform/serial8250/tty/ttyS0");
        fs::create_directories(sys() / "class/tty/ttyS0");
        fs::create_directory_symlink("../../../devices/platform/serial8250", sys() / "class/tty/ttyS0/device");
        fs::create_directories(sys() / "class/tty/tty0");
        fs::create_directories(root_ / "dev");
        fs::create_symlink(slave, root_ / "dev/ttyUSB0");
        fs::create_directories(root_ / "dev/serial/by-id");
        fs::create_symlink("../../ttyUSB0", root_ / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
        fs::create_symlink("../../ttyUSB7", root_ / "dev/serial/by-id/usb-gone-if00-port0");

        SerialDriver::Options options;
        options.sysfsRoot = sys().string();
        options.devRoot = (root_ / "dev").string();
        options.diagnostic = [this](const std::string &text) { diagnostics_.push_back(text); };
        driver_ = std::make_unique<SerialDriver>(options);
    }

    void TearDown() override
    {
        driver_.reset();
        if (master_ >= 0)
            ::close(master_);
        fs::remove_all(root_);
    }

    fs::path sys() const { return root_ / "sys"; }

    void addUsbTty(const std::string &name, const std::string &vendor, const std::string &product,
                   const std::string &serial = {})
    {
        const fs::path usb = sys() / "devices/pci0000:00/usb1" / ("1-" + name);
        writeFile(usb / "idVendor", vendor + "\n");
        writeFile(usb / "product", product);
        if (!serial.empty())
            writeFile(usb / "serial", serial);
        writeFile(usb / "1-1:1.0" / name / "latency_timer", "1\n");
        fs::create_directories(sys() / "class/tty" / name);
        fs::create_directory_symlink("../../../devices/pci0000:00/usb1/1-" + name + "/1-1:1.0/" + name,
                                     sys() / "class/tty" / name / "device");
    }

    Handle open()
    {
        Handle h = 0;
        EXPECT_EQ(driver_->OpenEx("FT232R USB UART", &h), status::Ok);
        return h;
    }

    // What the tester side has received, waiting for at most `n` bytes.
    std::vector<std::uint8_t> masterRead(std::size_t n)
    {
        std::vector<std::uint8_t> got;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (got.size() < n && std::chrono::steady_clock::now() < limit) {
            pollfd pfd{master_, POLLIN, 0};
            if (::poll(&pfd, 1, 50) <= 0)
                continue;
            std::uint8_t buf[256];
            const ssize_t r = ::read(master_, buf, std::min(sizeof buf, n - got.size()));
            if (r > 0)
                got.insert(got.end(), buf, buf + r);
        }
        return got;
    }

    void masterWrite(const std::vector<std::uint8_t> &bytes)
    {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Bytes waiting once `n` have arrived (bounded poll).
    std::uint32_t waitQueued(Handle h, std::uint32_t n)
    {
        std::uint32_t waiting = 0;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < limit) {
            EXPECT_EQ(driver_->GetQueueStatus(h, &waiting), status::Ok);
            if (waiting >= n)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return waiting;
    }

    fs::path root_;
    int master_ = -1;
    std::unique_ptr<SerialDriver> driver_;
    std::vector<std::string> diagnostics_;
};

TEST_F(SerialTest, EnumeratesFtdiTtysInNameOrder)
{
    std::int32_t count = 0;
    ASSERT_EQ(driver_->ListDevices(&count), status::Ok);
    ASSERT_EQ(count, 3);
    const char *const expected[] = {"FT232R USB UART", "FT232R USB UART ", "UB232R"};
    char text[MaxDescriptionBytes];
    for (std::uint32_t i = 0; i < 3; ++i) {
        ASSERT_EQ(driver_->ListDevices(i, text, sizeof text), status::Ok);
        EXPECT_EQ(std::string(text), expected[i]) << i;
    }
    EXPECT_EQ(driver_->ListDevices(3, text, sizeof text), status::DeviceNotFound);
    // A short buffer gets a cut, terminated description.
    ASSERT_EQ(driver_->ListDevices(0, text, 7), status::Ok);
    EXPECT_EQ(std::string(text), "FT232R");

    // What druvin-cli list shows beside the descriptions.
    const std::vector<SerialDriver::Found> found = driver_->attached();
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].name, "ttyUSB0");
    EXPECT_EQ(found[0].serial, "A50285BI");
    EXPECT_EQ(found[0].byIdName, "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    for (const std::size_t i : {1u, 2u}) {
        EXPECT_EQ(found[i].serial, "") << i;
        EXPECT_EQ(found[i].byIdName, "") << i; // no node, or a link to a node that is gone
    }

    SerialDriver::Options nowhere;
    nowhere.sysfsRoot = (root_ / "no-such-sysfs").string();
    SerialDriver none(nowhere);
    EXPECT_EQ(none.ListDevices(&count), status::Ok);
    EXPECT_EQ(count, 0);
}

TEST_F(SerialTest, OpensByExactDescriptionAndSetsTheLine)
{
    Handle missing = 0;
    EXPECT_EQ(driver_->OpenEx("FT232R USB", &missing), status::DeviceNotFound);
    // Found in sysfs, but its node is not there.
    EXPECT_EQ(driver_->OpenEx("UB232R", &missing), status::DeviceNotFound);
    ASSERT_EQ(diagnostics_.size(), 1u);
    EXPECT_NE(diagnostics_[0].find("ttyUSB10 (UB232R)"), std::string::npos) << diagnostics_[0];

    const Handle h = open();
    EXPECT_EQ(driver_->SetBaudRate(h, 115200), status::Ok);
    EXPECT_EQ(driver_->SetDataCharacteristics(h, Bits8, StopBits1, ParityNone), status::Ok);
    EXPECT_EQ(driver_->SetFlowControl(h, FlowNone, 17, 19), status::Ok);
    EXPECT_EQ(driver_->SetChars(h, 0, 0, 0, 0), status::Ok);
    EXPECT_EQ(driver_->SetLatencyTimer(h, 16), status::Ok);
    EXPECT_EQ(driver_->Purge(h, PurgeTx), status::Ok);

    termios t{};
    ASSERT_EQ(::tcgetattr(master_, &t), 0); // a pty master reports its slave's settings
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B115200));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    std::ifstream latency(sys() / "devices/pci0000:00/usb1/1-ttyUSB0/1-1:1.0/ttyUSB0/latency_timer");
    std::string value;
    std::getline(latency, value);
    EXPECT_EQ(value, "16");

    EXPECT_EQ(driver_->SetBaudRate(h, 12345), status::InvalidBaudRate);
    EXPECT_EQ(driver_->SetDataCharacteristics(h, 6, StopBits1, ParityNone), status::InvalidParameter);
    EXPECT_EQ(driver_->SetFlowControl(h, FlowDtrDsr, 17, 19), status::InvalidParameter);
    // A pty keeps 8 bits without parity whatever it is told; stop bits it takes.
    EXPECT_EQ(driver_->SetDataCharacteristics(h, Bits8, StopBits2, ParityNone), status::Ok);
    EXPECT_EQ(driver_->SetFlowControl(h, FlowXonXoff, 17, 19), status::Ok);
    ASSERT_EQ(::tcgetattr(master_, &t), 0);
    EXPECT_EQ(t.c_cflag & CSTOPB, static_cast<tcflag_t>(CSTOPB));
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
    EXPECT_EQ(t.c_cc[VSTART], 17);
    EXPECT_EQ(t.c_cc[VSTOP], 19);
}

TEST_F(SerialTest, ExchangesBytesWithTheTester)
{
    const Handle h = open();
    std::uint32_t n = 99;
    EXPECT_EQ(driver_->GetQueueStatus(h, &n), status::Ok);
    EXPECT_EQ(n, 0u);
    std::uint8_t buffer[4096];
    EXPECT_EQ(driver_->Read(h, buffer, sizeof buffer, &n), status::Ok);
    EXPECT_EQ(n, 0u);

    EXPECT_EQ(driver_->Write(h, Request.data(), 4, &n), status::Ok);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(masterRead(4), Request);

    const auto block = testing::patternBlock();
    masterWrite(block);
    ASSERT_EQ(waitQueued(h, BlockLength), static_cast<std::uint32_t>(BlockLength));
    std::vector<std::uint8_t> got(BlockLength + 10);
    ASSERT_EQ(driver_->Read(h, got.data(), BlockLength, &n), status::Ok);
    ASSERT_EQ(n, static_cast<std::uint32_t>(BlockLength));
    got.resize(n);
    EXPECT_EQ(got, block);
}

TEST_F(SerialTest, AVanishedDeviceAnswersTheQueueQueryWithStatus4)
{
    for (bool removeNode : {false, true}) {
        SCOPED_TRACE(removeNode ? "sysfs entry removed" : "line hung up");
        if (master_ < 0) {
            TearDown();
            SetUp();
        }
        const Handle h = open();
        if (removeNode)
            fs::remove_all(sys() / "class/tty/ttyUSB0");
        else {
            ::close(master_);
            master_ = -1;
        }
        std::uint32_t n = 0;
        EXPECT_EQ(driver_->GetQueueStatus(h, &n), status::IoError);
        EXPECT_EQ(driver_->Close(h), status::Ok);
        EXPECT_EQ(driver_->GetQueueStatus(h, &n), status::InvalidHandle);
    }
}

TEST_F(SerialTest, OneUserAtATime)
{
    const Handle h = open();
    Handle again = 0;
    EXPECT_EQ(driver_->OpenEx("FT232R USB UART", &again), status::DeviceNotOpened);
    ASSERT_FALSE(diagnostics_.empty());
    EXPECT_NE(diagnostics_.back().find("in use"), std::string::npos) << diagnostics_.back();
    EXPECT_EQ(driver_->Close(h), status::Ok);
    EXPECT_EQ(driver_->Close(h), status::InvalidHandle);
    const Handle next = open();
    EXPECT_NE(next, h);
}

TEST_F(SerialTest, AnotherProgramsExclusiveLockIsLeftInPlace)
{
    // Another program holds the line exclusively; as root its open still
    // succeeds, so the refusal must come from the lock itself.
    const int other = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::ioctl(other, TIOCEXCL), 0);
    Handle h = 0;
    EXPECT_EQ(driver_->OpenEx("FT232R USB UART", &h), status::DeviceNotOpened);
    ASSERT_FALSE(diagnostics_.empty());
    EXPECT_NE(diagnostics_.back().find("in use"), std::string::npos) << diagnostics_.back();
    int exclusive = 0;
    ASSERT_EQ(::ioctl(other, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    ::close(other);
}

TEST_F(SerialTest, ANodeThatIsNoSerialLineIsNotOpened)
{
    fs::remove(root_ / "dev/ttyUSB0");
    writeFile(root_ / "dev/ttyUSB0", "plain file");
    Handle h = 0;
    EXPECT_EQ(driver_->OpenEx("FT232R USB UART", &h), status::DeviceNotOpened);
    ASSERT_EQ(diagnostics_.size(), 1u);
    EXPECT_NE(diagnostics_[0].find("not a serial line"), std::string::npos) << diagnostics_[0];
}

// The latency timer in force is read back from sysfs: the kernel, a udev
// rule or another program may have set it, and the quiet window follows it.
TEST_F(SerialTest, LatencyTimerIsReadBackFromSysfs)
{
    const fs::path file = sys() / "devices/pci0000:00/usb1/1-ttyUSB0/1-1:1.0/ttyUSB0/latency_timer";
    struct Case {
        const char *text;
        Status st;
        std::uint8_t ms;
    };
    const Case cases[] = {
        {"16\n", status::Ok, 16}, {"1\n", status::Ok, 1},         {"0\n", status::Ok, 0},
        {"255", status::Ok, 255},  {" 2 \n", status::Ok, 2},       {"256\n", status::OtherError, 0},
        {"", status::OtherError, 0}, {"-1\n", status::OtherError, 0}, {"0x10\n", status::OtherError, 0},
        {"1e1\n", status::OtherError, 0}, {"99999999999999999999\n", status::OtherError, 0},
        {"1\xff\n", status::OtherError, 0},
    };
    const Handle h = open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        writeFile(file, c.text);
        std::uint8_t ms = 77;
        EXPECT_EQ(driver_->GetLatencyTimer(h, &ms), c.st);
        if (c.st == status::Ok) {
            EXPECT_EQ(ms, c.ms);
        }
    }
    EXPECT_EQ(driver_->SetLatencyTimer(h, 16), status::Ok);
    std::uint8_t ms = 0;
    EXPECT_EQ(driver_->GetLatencyTimer(h, &ms), status::Ok);
    EXPECT_EQ(ms, 16);
    fs::remove(file);
    EXPECT_EQ(driver_->GetLatencyTimer(h, &ms), status::OtherError);
    EXPECT_EQ(driver_->GetLatencyTimer(h + 100, &ms), status::InvalidHandle);
}

// The whole link over the serial backend: the tester answers the request.
TEST_F(SerialTest, LinkDownloadsABlockAndNoticesTheUnplug)
{
    // The tester alone: the last device listed is the one judged.
    fs::remove_all(sys() / "class/tty/ttyUSB2");
    fs::remove_all(sys() / "class/tty/ttyUSB10");
    testing::ManualGuiQueue gui;
    testing::RecordingUi ui(&gui);
    SerialDriver::Options options;
    options.sysfsRoot = sys().string();
    options.devRoot = (root_ / "dev").string();
    auto driver = std::make_shared<SerialDriver>(options);
    Link link(driver, ui, gui);
    link.discover();
    ASSERT_TRUE(link.receiverRunning());
    EXPECT_EQ(link.state().quietWindow, quietWindow(16));

    link.requestDownload();
    testing::finishRequest(link, gui);
    ASSERT_EQ(masterRead(4), Request);
    const auto block = testing::patternBlock(5);
    // Sent in pieces, as a slow line would.
    for (std::size_t at = 0; at < block.size(); at += 500)
        masterWrite(std::vector<std::uint8_t>(block.begin() + static_cast<std::ptrdiff_t>(at),
                                              block.begin() + static_cast<std::ptrdiff_t>(std::min(block.size(), at + 500))));

    const auto pumpUntil = [&](const std::function<bool()> &done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < limit) {
            gui.runPending();
            gui.waitForTask(std::chrono::milliseconds(2));
        }
        return done();
    };
    ASSERT_TRUE(pumpUntil([&] { return ui.blocks.size() == 1; }));
    EXPECT_EQ(testing::slots(ui.blocks[0]), testing::slots(block));
    EXPECT_EQ(ui.progress, BlockLength);

    ::close(master_);
    master_ = -1;
    ASSERT_TRUE(pumpUntil([&] { return !link.receiverRunning(); }));
    EXPECT_EQ(ui.errors, std::vector<std::string>{" Нет связи с портом !"});
    EXPECT_TRUE(ui.timerEnabled);
    EXPECT_FALSE(ui.startEnabled);
    link.shutdown();
}

// A second bridge with the tester's description, on its own pseudo-terminal.
class TwoBridgesTest : public SerialTest {
protected:
    void SetUp() override
    {
        SerialTest::SetUp();
        fs::remove_all(sys() / "class/tty/ttyUSB2");
        fs::remove_all(sys() / "class/tty/ttyUSB10");
        plug("ttyUSB3");
    }

    void TearDown() override
    {
        if (named_ >= 0)
            ::close(named_);
        SerialTest::TearDown();
    }

    // The named bridge (serial B0000001) appears as `name`, on a new line.
    void plug(const std::string &name)
    {
        named_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(named_, 0);
        ASSERT_EQ(::grantpt(named_), 0);
        ASSERT_EQ(::unlockpt(named_), 0);
        addUsbTty(name, "0403", "FT232R USB UART\n", "B0000001\n");
        fs::create_symlink(::ptsname(named_), root_ / "dev" / name);
        fs::create_symlink("../../" + name, byId());
    }

    void unplug(const std::string &name)
    {
        fs::remove_all(sys() / "class/tty" / name);
        fs::remove_all(sys() / "devices/pci0000:00/usb1" / ("1-" + name));
        fs::remove(root_ / "dev" / name);
        fs::remove(byId());
        ::close(named_);
        named_ = -1;
    }

    fs::path byId() const { return root_ / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_B0000001-if00-port0"; }

    // True when no program holds the tty behind `node`.
    static bool free(const fs::path &node)
    {
        const int fd = ::open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return ok;
    }

    bool pumpUntil(testing::ManualGuiQueue &gui, const std::function<bool()> &done)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < limit) {
            gui.runPending();
            gui.waitForTask(std::chrono::milliseconds(2));
        }
        return done();
    }

    // What the line of `master` received within a short while; a line whose
    // other end is closed reads as nothing.
    static std::vector<std::uint8_t> received(int master, std::size_t atMost)
    {
        std::vector<std::uint8_t> got;
        pollfd pfd{master, POLLIN, 0};
        while (got.size() < atMost && ::poll(&pfd, 1, 200) > 0 && (pfd.revents & POLLIN)) {
            std::uint8_t b[64];
            const ssize_t r = ::read(master, b, std::min(sizeof b, atMost - got.size()));
            if (r <= 0)
                break;
            got.insert(got.end(), b, b + r);
        }
        return got;
    }

    int named_ = -1;
};

TEST_F(TwoBridgesTest, OnlyTheNamedBridgeIsOpened)
{
    struct Case {
        const char *what;
        std::string port;
        std::string serial;
    };
    const Case cases[] = {
        {"by-id link", byId().string(), ""},
        {"device node", (root_ / "dev/ttyUSB3").string(), ""},
        {"serial number", "", "B0000001"},
        {"both", byId().string(), "B0000001"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testing::ManualGuiQueue gui;
        testing::RecordingUi ui(&gui);
        SerialDriver::Options options;
        options.sysfsRoot = sys().string();
        options.devRoot = (root_ / "dev").string();
        options.port = c.port;
        options.serial = c.serial;
        Link link(std::make_shared<SerialDriver>(options), ui, gui);
        link.discover();
        ASSERT_TRUE(link.receiverRunning());
        EXPECT_EQ(link.state().DeviceCount, 1);
        EXPECT_EQ(link.tester().serial, "B0000001");
        EXPECT_EQ(link.tester().deviceFile, (root_ / "dev/ttyUSB3").string());

        link.requestDownload();
        testing::finishRequest(link, gui);
        EXPECT_EQ(received(named_, Request.size()), Request);
        EXPECT_EQ(received(master_, 1), std::vector<std::uint8_t>{});
        EXPECT_FALSE(free(root_ / "dev/ttyUSB3"));
        EXPECT_TRUE(free(root_ / "dev/ttyUSB0"));
        link.shutdown();
    }
}

TEST_F(TwoBridgesTest, NamedBridgeUnpluggedAndPluggedInAgain)
{
    for (const bool bySerial : {false, true}) {
        SCOPED_TRACE(bySerial ? "by serial number" : "by link");
        testing::ManualGuiQueue gui;
        testing::RecordingUi ui(&gui);
        SerialDriver::Options options;
        options.sysfsRoot = sys().string();
        options.devRoot = (root_ / "dev").string();
        (bySerial ? options.serial : options.port) = bySerial ? "B0000001" : byId().string();
        Link link(std::make_shared<SerialDriver>(options), ui, gui);
        link.discover();
        ASSERT_TRUE(link.receiverRunning());

        unplug("ttyUSB3");
        ASSERT_TRUE(pumpUntil(gui, [&] { return !link.receiverRunning(); }));
        EXPECT_EQ(ui.errors, std::vector<std::string>{" Нет связи с портом !"});
        EXPECT_TRUE(ui.timerEnabled);
        // The other bridge has the tester's description, yet the search passes it by.
        for (int tick = 0; tick < 20; ++tick)
            link.searchTick();
        EXPECT_FALSE(link.receiverRunning());
        EXPECT_FALSE(ui.startEnabled);
        EXPECT_TRUE(free(root_ / "dev/ttyUSB0"));

        // Back under another node, as the kernel may number it.
        plug("ttyUSB4");
        link.searchTick();
        ASSERT_TRUE(link.receiverRunning());
        EXPECT_TRUE(ui.startEnabled);
        EXPECT_FALSE(free(root_ / "dev/ttyUSB4"));
        EXPECT_TRUE(free(root_ / "dev/ttyUSB0"));
        link.shutdown();

        unplug("ttyUSB4");
        plug("ttyUSB3");
    }
}

// The tester's end of a pseudo-terminal: answers each download request with
// its block at `bytesPerSecond`, in packets at least `packetGap` apart, and
// goes on talking whether anyone listens or not, as a real tester does.
class PtyTester {
public:
    PtyTester(int master, std::vector<std::uint8_t> block, std::int64_t bytesPerSecond,
              std::chrono::milliseconds packetGap = std::chrono::milliseconds(0))
        : master_(master), block_(std::move(block)), bytesPerSecond_(bytesPerSecond), packetGap_(packetGap),
          thread_([this] { run(); })
    {
    }
    ~PtyTester()
    {
        stop_ = true;
        thread_.join();
    }
    int requests() const { return requests_; }
    // Returns once the next packet has gone out.
    void waitForPacket() const
    {
        const int from = packets_;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (packets_ == from && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

private:
    void run()
    {
        // A tester is hardware and never pauses; where allowed, its thread
        // goes before the other work on a busy machine, whose pauses would
        // look like silence on the line.
        sched_param priority{};
        priority.sched_priority = sched_get_priority_min(SCHED_FIFO);
        // Refused without the right to; the thread then runs as any other.
        (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
        using Clock = std::chrono::steady_clock;
        std::size_t matched = 0, sent = 0;
        int pending = 0;
        Clock::time_point replyStart, lastPacket;
        while (!stop_) {
            pollfd pfd{master_, POLLIN, 0};
            if (::poll(&pfd, 1, 2) > 0 && (pfd.revents & POLLIN)) {
                std::uint8_t in[64];
                const ssize_t n = ::read(master_, in, sizeof in);
                for (ssize_t i = 0; i < n; ++i) {
                    matched = in[i] == Request[matched] ? matched + 1 : in[i] == Request[0] ? 1 : 0;
                    if (matched == Request.size()) {
                        matched = 0;
                        ++requests_;
                        if (pending++ == 0)
                            replyStart = Clock::now();
                    }
                }
            } else if (pfd.revents & POLLHUP) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2)); // nobody has the line open
            }
            if (pending == 0)
                continue;
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - replyStart).count();
            const std::size_t due = std::min<std::size_t>(block_.size(), static_cast<std::size_t>(us * bytesPerSecond_ / 1000000));
            if (due > sent && Clock::now() - lastPacket >= packetGap_) {
                lastPacket = Clock::now();
                // What nobody reads is lost, as on a real line.
                const ssize_t n = ::write(master_, block_.data() + sent, due - sent);
                sent = n > 0 ? sent + static_cast<std::size_t>(n) : due;
                ++packets_;
            }
            if (sent == block_.size()) {
                sent = 0;
                replyStart = Clock::now();
                --pending;
            }
        }
    }

    int master_;
    std::vector<std::uint8_t> block_;
    std::int64_t bytesPerSecond_;
    std::chrono::milliseconds packetGap_;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::atomic<int> packets_{0};
    std::thread thread_;
};

// A link with the window's side recorded, over the serial backend.
struct Session {
    explicit Session(std::shared_ptr<Driver> driver) : link(std::move(driver), ui, gui) {}

    bool pumpUntil(const std::function<bool()> &done)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < limit) {
            gui.runPending();
            gui.waitForTask(std::chrono::milliseconds(2));
        }
        return done();
    }

    // kn_Start's click, and the wait for a quiet line after it.
    RequestSent request(std::chrono::milliseconds quietWait = WindowQuietWait,
                        std::optional<std::chrono::milliseconds> quiet = std::nullopt)
    {
        link.requestDownload(quietWait, quiet);
        testing::finishRequest(link, gui);
        return link.lastRequest();
    }

    testing::ManualGuiQueue gui;
    testing::RecordingUi ui{&gui};
    Link link;
};

class LineTest : public SerialTest {
protected:
    void SetUp() override
    {
        SerialTest::SetUp();
        fs::remove_all(sys() / "class/tty/ttyUSB2");
        fs::remove_all(sys() / "class/tty/ttyUSB10");
    }

    std::shared_ptr<SerialDriver> serialDriver() const
    {
        SerialDriver::Options options;
        options.sysfsRoot = sys().string();
        options.devRoot = (root_ / "dev").string();
        options.diagnostic = [](const std::string &) {};
        return std::make_shared<SerialDriver>(options);
    }

    // A download given up part-way (a timeout, the user pressing again),
    // then at once another, in the same window or in the next run.
    void downloadWhileTheTesterTalks(bool sameLink)
    {
        const auto block = testing::patternBlock(3);
        // A fifteenth of the line's speed: its block takes some four seconds.
        PtyTester tester(master_, block, 11520 / 15);
        auto first = std::make_unique<Session>(serialDriver());
        first->link.discover();
        ASSERT_TRUE(first->link.receiverRunning());
        first->request();
        ASSERT_TRUE(first->pumpUntil([&] { return first->ui.progress >= 300; }));

        std::unique_ptr<Session> next;
        if (!sameLink) {
            first.reset();
            next = std::make_unique<Session>(serialDriver());
            next->link.discover();
            ASSERT_TRUE(next->link.receiverRunning());
        }
        Session &s = sameLink ? *first : *next;
        // A pseudo-terminal on a busy machine was seen to hold bytes back
        // for 0.4 s: more silence is asked for than the program asks, so
        // that the outcome does not depend on the machine's load.
        const RequestSent sent = s.request(std::chrono::seconds(20), std::chrono::milliseconds(1500));
        EXPECT_TRUE(sent.lineQuiet);
        EXPECT_GT(sent.dropped, 0u);
        ASSERT_TRUE(s.pumpUntil([&] { return !s.ui.blocks.empty(); }));
        EXPECT_EQ(testing::slots(s.ui.blocks[0]), testing::slots(block));
        EXPECT_EQ(tester.requests(), 2);
        s.link.shutdown();
    }
};

// A tester at a fifteenth of the line's speed whose packets come 100 ms
// apart, far more than the window of a line quiet from the start: a retry
// begun while it still sends the earlier answer must not send its request
// in a pause, or the rest of that answer is taken for the new block.
TEST_F(LineTest, ARetryWaitsOutTheEarlierAnswerOfASlowTester)
{
    enum class Road { Window, CommandLine };
    struct Case {
        const char *name;
        Road road;
        bool sameLink;
    };
    const Case cases[] = {
        {"the window, a second click", Road::Window, true},
        {"the window, the next run", Road::Window, false},
        {"the command line, a second download", Road::CommandLine, true},
        {"the command line, the next run", Road::CommandLine, false},
    };
    const auto block = testing::patternBlock(4);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PtyTester tester(master_, block, 11520 / 15, std::chrono::milliseconds(100));
        std::vector<std::uint8_t> got;
        RequestSent sent;
        if (c.road == Road::Window) {
            auto first = std::make_unique<Session>(serialDriver());
            first->link.discover();
            ASSERT_TRUE(first->link.receiverRunning());
            first->request();
            ASSERT_TRUE(first->pumpUntil([&] { return first->ui.progress >= 300; }));
            std::unique_ptr<Session> next;
            if (!c.sameLink) {
                first.reset();
                next = std::make_unique<Session>(serialDriver());
                next->link.discover();
                ASSERT_TRUE(next->link.receiverRunning());
                // A person clicks long after the window opened, when its
                // receiver has heard the tester.
                ASSERT_TRUE(next->pumpUntil([&] { return next->ui.progress > 0; }));
            }
            Session &s = c.sameLink ? *first : *next;
            // The link's own rule decides when the line is quiet.
            sent = s.request(std::chrono::seconds(20));
            ASSERT_TRUE(s.pumpUntil([&] { return !s.ui.blocks.empty(); }));
            got = s.ui.blocks[0];
            s.link.shutdown();
        } else {
            auto first = std::make_unique<BlockingLink>(serialDriver());
            ASSERT_TRUE(first->connect());
            // Given up while the answer is still coming.
            const Download early = first->download(std::chrono::steady_clock::now() + std::chrono::milliseconds(500));
            ASSERT_EQ(early.outcome, Download::Outcome::TimedOut);
            ASSERT_GT(early.progress, 0);
            std::unique_ptr<BlockingLink> next;
            if (!c.sameLink) {
                first.reset();
                next = std::make_unique<BlockingLink>(serialDriver());
                // Opened in a pause, with nothing queued (a bridge is reset
                // when opened): the line seems quiet from the start.
                tester.waitForPacket();
                const int slave = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
                ASSERT_GE(slave, 0);
                ASSERT_EQ(::tcflush(slave, TCIFLUSH), 0);
                ::close(slave);
                ASSERT_TRUE(next->connect());
            }
            BlockingLink &link = c.sameLink ? *first : *next;
            const Download d = link.download(std::chrono::steady_clock::now() + std::chrono::seconds(20));
            ASSERT_EQ(d.outcome, Download::Outcome::Block);
            got = d.block;
            sent = d.sent;
        }
        EXPECT_TRUE(sent.lineQuiet);
        EXPECT_GT(sent.dropped, 0u);
        EXPECT_EQ(testing::slots(got), testing::slots(block));
        EXPECT_EQ(tester.requests(), 2);
    }
}

// Opened in a pause of a tester that pauses longer than the wait for a
// quiet line and then never falls silent: no block can be vouched for, and
// none is taken from the middle of what it sends.
TEST_F(LineTest, ATesterTooSlowToTrustThatNeverFallsSilentIsStillSending)
{
    // Four blocks' worth at half the line's speed, 100 ms apart.
    std::vector<std::uint8_t> endless;
    const std::uint8_t seeds[] = {1, 2, 3, 4};
    for (const std::uint8_t seed : seeds) {
        const auto block = testing::patternBlock(seed);
        endless.insert(endless.end(), block.begin(), block.end());
    }
    PtyTester tester(master_, endless, 11520 / 2, std::chrono::milliseconds(100));
    BlockingLink link(serialDriver());
    ASSERT_TRUE(link.connect());
    const Download d = link.download(std::chrono::steady_clock::now() + std::chrono::milliseconds(1500));
    EXPECT_EQ(d.outcome, Download::Outcome::StillSending);
    EXPECT_TRUE(d.block.empty());
    EXPECT_GE(d.sent.dropped, static_cast<std::uint64_t>(BlockLength));
    EXPECT_EQ(tester.requests(), 1);
}

TEST_F(LineTest, ASecondClickWhileTheTesterTalksGetsExactlyTheBlock)
{
    downloadWhileTheTesterTalks(true);
}

TEST_F(LineTest, TheNextRunWhileTheTesterTalksGetsExactlyTheBlock)
{
    downloadWhileTheTesterTalks(false);
}

// A silent bridge at ttyUSB0 and the tester at ttyUSB1, both with the
// tester's description: the one judged, the last, is the one opened.
TEST_F(LineTest, OfTwoAcceptedBridgesTheJudgedOneIsUsed)
{
    const int line = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(line, 0);
    ASSERT_EQ(::grantpt(line), 0);
    ASSERT_EQ(::unlockpt(line), 0);
    addUsbTty("ttyUSB1", "0403", "FT232R USB UART\n", "B0000002\n");
    fs::create_symlink(::ptsname(line), root_ / "dev/ttyUSB1");
    const auto block = testing::patternBlock(9);
    {
        PtyTester tester(line, block, 11520);
        Session s(serialDriver());
        s.link.discover();
        ASSERT_TRUE(s.link.receiverRunning());
        EXPECT_EQ(s.link.state().deviceFile, (root_ / "dev/ttyUSB1").string());
        EXPECT_EQ(s.ui.deviceFile, (root_ / "dev/ttyUSB1").string());
        s.request();
        ASSERT_TRUE(s.pumpUntil([&] { return !s.ui.blocks.empty(); }));
        EXPECT_EQ(testing::slots(s.ui.blocks[0]), testing::slots(block));
        pollfd pfd{master_, POLLIN, 0};
        ::poll(&pfd, 1, 0);
        EXPECT_EQ(pfd.revents & POLLIN, 0) << "the silent bridge was written to";
        s.link.shutdown();
        EXPECT_EQ(s.ui.deviceFile, (root_ / "dev/ttyUSB1").string()) << "left as it was for a closing window";
    }
    ::close(line);
}

} // namespace
} // namespace druvin::link
