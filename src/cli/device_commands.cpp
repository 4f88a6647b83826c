#include "cli/commands.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "cli/escaped.h"
#include "cli/output_file.h"
#include "cli/standard_streams.h"
#include "core/block.h"
#include "core/numtext.h"
#include "core/records.h"
#include "link/backend.h"
#include "link/gui_poster.h"
#include "link/link.h"
#include "link/link_ui.h"
#include "link/serial_driver.h"
#include "link/sim_driver.h"

namespace druvin::cli {

namespace {

using namespace druvin::link;
using Clock = std::chrono::steady_clock;

std::string trimmed(const std::string &text)
{
    const std::size_t first = text.find_first_not_of(' ');
    const std::size_t last = text.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

std::string joined(const std::vector<std::string> &texts)
{
    std::string out;
    for (const std::string &t : texts)
        out += (out.empty() ? "" : "; ") + t;
    return out;
}

// The window's side of the link, without a window: boxes become messages for
// the one error line, and the queue stands in for the event loop.
class CliLinkUi : public LinkUi {
public:
    explicit CliLinkUi(ManualGuiQueue &queue) : queue_(queue) {}

    void setStatus(PortStatus) override {}
    void setStartEnabled(bool enabled) override { startEnabled = enabled; }
    void setSearchTimerEnabled(bool enabled) override { searching = enabled; }
    void showWarning(PortWarning warning) override { messages.push_back(trimmed(warningText(warning))); }
    void showDriverError(const DriverFailure &failure) override
    {
        messages.push_back(trimmed(driverErrorText(failure)));
    }
    void setProgress(int position) override { progress = position; }
    void clearTable() override {}
    void decodeBlock(const std::uint8_t *bytes) override
    {
        // A block completed after the deadline does not count, so the outcome
        // never depends on how late this thread got round to it.
        if (block.empty() && Clock::now() < deadline)
            block.assign(bytes, bytes + BlockLength);
    }
    void processPendingEvents() override { queue_.runPending(); }

    bool startEnabled = false;
    bool searching = false;
    int progress = 0;
    std::vector<std::string> messages;
    std::vector<std::uint8_t> block;
    Clock::time_point deadline = Clock::time_point::max();

private:
    ManualGuiQueue &queue_;
};

double timeoutSeconds(const Invocation &inv)
{
    const std::string text = inv.value("--timeout", "10");
    double seconds = 0;
    if (!parseFloat(text, '.', seconds) || !(seconds > 0) || seconds > 1e6)
        throw UsageError{"--timeout: '" + text + "' is not a number of seconds above 0"};
    return seconds;
}

// The device --port or --serial names, as the messages call it; empty for none.
std::string namedDevice(const Invocation &inv)
{
    std::string named;
    if (inv.has("--port"))
        named = inv.value("--port");
    if (inv.has("--serial"))
        named +=
            (named.empty() ? "the FTDI device with serial number " : " with serial number ") + inv.value("--serial");
    return named;
}

std::string noTesterReason(const Invocation &inv, const LinkState &link, const CliLinkUi &ui,
                           const std::vector<std::string> &diagnostics)
{
    if (link.DeviceFound == Discovery::NotListed)
        return "Cannot list the FTDI devices: " + joined(ui.messages);
    const std::string named = namedDevice(inv);
    if (link.DeviceFound == Discovery::NoTester) {
        if (link.DeviceCount <= 0 && named.empty())
            return "No tester found: no FTDI device is attached";
        if (link.DeviceCount <= 0) {
            std::error_code ec;
            if (inv.has("--port") && !std::filesystem::exists(inv.value("--port"), ec))
                return "No tester found: " + inv.value("--port") + " does not exist (is the tester plugged in?)";
            return "No tester found: " + named + " is not an attached FTDI USB-serial bridge (see druvin-cli list)";
        }
        if (!named.empty())
            return "No tester found: " + named + ", \"" + link.description + "\", is not one (see druvin-cli list)";
        return "No tester found: the last FTDI device listed, \"" + link.description +
               "\", is not one (see druvin-cli list)";
    }
    std::vector<std::string> why = diagnostics;
    why.insert(why.end(), ui.messages.begin(), ui.messages.end());
    return "Cannot connect to the tester \"" + link.description + "\": " + joined(why);
}

// Which of several testers is meant cannot be guessed: the user names one.
void refuseSeveralTesters(const std::vector<SerialDriver::Found> &found, const std::string &devRoot)
{
    std::vector<std::string> testers;
    for (const SerialDriver::Found &f : found)
        if (isTesterDescription(f.description))
            testers.push_back(devRoot + '/' + f.name + " (serial number " + (f.serial.empty() ? "none" : f.serial) +
                              ")");
    if (testers.size() > 1)
        throw Failure{"Several testers are attached: " + joined(testers) +
                      "; choose one with --port PATH or --serial SERIAL (see druvin-cli list)"};
}

} // namespace

void runList(const Invocation &)
{
    SerialDriver::Options options;
    options.diagnostic = [](const std::string &) {};
    const SerialDriver driver(options);
    const std::vector<SerialDriver::Found> found = driver.attached();
    if (found.empty()) {
        std::fputs("druvin-cli: no FTDI device is attached\n", stderr);
        return;
    }
    // A device's strings are its maker's bytes: escaped, each device stays one line.
    const auto orDash = [](const std::string &text) { return text.empty() ? std::string("-") : escapedField(text); };
    std::string out;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const SerialDriver::Found &f = found[i];
        out += std::to_string(i) + '\t' + escapedField(f.description) + '\t' + orDash(f.serial) + '\t' +
               escapedField(options.devRoot + '/' + f.name) + '\t' +
               (f.byIdName.empty() ? "-" : escapedField(options.devRoot + "/serial/by-id/" + f.byIdName)) + '\t' +
               (isTesterDescription(f.description) ? "accepted" : "not accepted") + '\n';
    }
    writeStandardOutput(out);
}

void runDownload(const Invocation &inv)
{
    const char separator = decimalSeparator(inv);
    const double timeout = timeoutSeconds(inv);
    // Both outputs can be written, or the tester is not asked at all. The
    // block goes first: if the record file then fails, the block, kept
    // whole, can still be decoded.
    const std::string recordsPath = inv.value("-o");
    if (recordsPath == "-" && inv.value("--block-out") == "-")
        throw UsageError{"-o and --block-out cannot both be standard output"};
    std::optional<OutputFile> blockOut;
    if (inv.has("--block-out"))
        blockOut.emplace(inv.value("--block-out"), OutputFile::OnStandardOutput::Held);
    OutputFile recordsOut(recordsPath, OutputFile::OnStandardOutput::Held);

    // Open failures of the serial devices are explained here, not on stderr.
    auto diagnostics = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<Driver> driver;
    if (inv.has("--simulate") && (inv.has("--port") || inv.has("--serial")))
        throw UsageError{std::string("--simulate cannot go with ") + (inv.has("--port") ? "--port" : "--serial")};
    if (inv.has("--simulate")) {
        BackendChoice choice;
        choice.simulate = true;
        choice.blockFile = inv.value("--simulate");
        std::string error;
        if (choice.blockFile == "-") {
            unsigned long long length = 0;
            const std::string bytes = readBlock("-", length);
            if (length != static_cast<unsigned long long>(BlockLength))
                throw UsageError{"--simulate=-: standard input holds " + std::to_string(length) +
                                 " bytes; a memory block is " + std::to_string(BlockLength) + " bytes"};
            driver = std::make_shared<SimDriver>(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        } else {
            driver = makeDriver(choice, error);
        }
        if (!driver)
            throw UsageError{"--simulate: " + error};
    } else {
        SerialDriver::Options options;
        options.diagnostic = [diagnostics](const std::string &text) { diagnostics->push_back(text); };
        options.port = inv.value("--port");
        options.serial = inv.value("--serial");
        auto serial = std::make_shared<SerialDriver>(options);
        refuseSeveralTesters(serial->attached(), options.devRoot);
        driver = std::move(serial);
    }

    if (blockOut)
        blockOut->open();
    recordsOut.open();

    // The link goes first, before the UI and the queue it posts to.
    ManualGuiQueue queue;
    CliLinkUi ui(queue);
    Link link(driver, ui, queue);

    link.discover();
    queue.runPending();
    if (!ui.startEnabled)
        throw Failure{noTesterReason(inv, link.state(), ui, *diagnostics)};
    const std::string tester = "\"" + link.state().description + "\"";

    // Set before the request goes out: the block cannot be complete sooner
    // than the line can carry it, whatever this thread is doing.
    ui.deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
    ui.messages.clear();
    // What the tester was still sending must have ended before the request.
    const RequestSent sent =
        link.requestDownload(std::chrono::ceil<std::chrono::milliseconds>(ui.deadline - Clock::now()));
    if (!sent.lineQuiet && sent.dropped > 0 && ui.messages.empty())
        throw Failure{"No memory block from the tester " + tester + " within " + formatGeneral(timeout, '.') +
                      " s: it was still sending when the download began (" + std::to_string(sent.dropped) +
                      " bytes dropped) and did not fall silent"};
    if (!sent.complete() || !ui.messages.empty())
        throw Failure{"Cannot send the download request to the tester " + tester + ": " +
                      (ui.messages.empty() ? "it took fewer than " + std::to_string(sent.length) + " bytes"
                                           : joined(ui.messages))};

    for (;;) {
        queue.runPending();
        if (!ui.block.empty())
            break;
        if (!ui.messages.empty() || ui.searching)
            throw Failure{"Download from the tester " + tester + " failed after " + std::to_string(ui.progress) +
                          " of " + std::to_string(BlockLength) +
                          " bytes: " + (ui.messages.empty() ? "the link was lost" : joined(ui.messages))};
        const Clock::time_point now = Clock::now();
        if (now >= ui.deadline)
            throw Failure{"No memory block from the tester " + tester + " within " + formatGeneral(timeout, '.') +
                          " s: " + std::to_string(ui.progress) + " of " + std::to_string(BlockLength) + " bytes came"};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(ui.deadline - now);
        queue.waitForTask(std::min(left, std::chrono::milliseconds(100)));
    }
    link.shutdown();

    Table table;
    decodeMemoryBlock(ui.block.data(), table, separator);
    recordsOut.write(serializeRecords(table));
    if (blockOut) {
        blockOut->write(std::string_view(reinterpret_cast<const char *>(ui.block.data()), ui.block.size()));
        blockOut->commit();
    }
    recordsOut.commit();
}

} // namespace druvin::cli
