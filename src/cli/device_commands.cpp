/*
 * Lists the attached FTDI devices and downloads a tester's memory block into a record file, with
 * an optional copy of the raw block. A download runs in a fixed order: options and output names
 * are checked, a driver is chosen, the outputs are opened, the link connects, the block is
 * fetched, the run is kept in the history, and the outputs are written last. The helpers mostly
 * turn what the driver and the link report into one line of text, thrown as Failure or UsageError.
 * A history that could not be kept does not stop the outputs; its reason is carried along and
 * thrown at the end.
 */
#include "cli/commands.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "cli/download_history.h"
#include "cli/escaped.h"
#include "cli/output_file.h"
#include "cli/standard_streams.h"
#include "core/block.h"
#include "core/numtext.h"
#include "core/records.h"
#include "link/backend.h"
#include "link/blocking_link.h"
#include "link/serial_driver.h"
#include "link/sim_driver.h"
#include "link_texts/link_texts.h"

namespace druvin::cli {

namespace {

using namespace druvin::link;
using Clock = std::chrono::steady_clock;

// Strips blanks only, not tabs or line ends. For "  ab " first is 2 and last is 3, so two
// characters are taken; a text of nothing but blanks gives npos and an empty result.
std::string trimmed(const std::string &text)
{
    const std::size_t first = text.find_first_not_of(' ');
    const std::size_t last = text.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

std::string joined(const std::vector<std::string> &texts)
{
    // The separator depends on what has been gathered so far: {"", "a"} gives "a", with no "; " in
    // front.
    std::string out;
    for (const std::string &t : texts)
        out += (out.empty() ? "" : "; ") + t;
    return out;
}

// The boxes' texts for the one error line.
std::string joinedReports(const std::vector<Report> &reports)
{
    std::vector<std::string> texts;
    for (const Report &r : reports)
        texts.push_back(trimmed(reportText(r)));
    return joined(texts);
}

// The device --port or --serial names, as the messages call it; empty for none.
std::string namedDevice(const DownloadOptions &options)
{
    // Given both, the result reads "/dev/ttyUSB0 with serial number A1"; given the serial alone,
    // "the FTDI device with serial number A1".
    std::string named = options.port;
    if (!options.serial.empty())
        named += (named.empty() ? "the FTDI device with serial number " : " with serial number ") + options.serial;
    return named;
}

// Goes from the earliest stage to the latest: the devices could not be listed, no tester was among
// them, or a tester was there but did not connect. It is called once connect has returned false,
// with the state and reports of that link.
std::string noTesterReason(const DownloadOptions &options, const LinkState &link,
                           const std::vector<Report> &reports, const std::vector<std::string> &diagnostics)
{
    if (link.DeviceFound == Discovery::NotListed)
        return "Cannot list the FTDI devices: " + joinedReports(reports);
    const std::string named = namedDevice(options);
    if (link.DeviceFound == Discovery::NoTester) {
        if (link.DeviceCount <= 0 && named.empty())
            return "No tester found: no FTDI device is attached";
        if (link.DeviceCount <= 0) {
            // With an error_code, exists returns false instead of throwing, so a filesystem
            // exception cannot take the place of this message.
            std::error_code ec;
            if (!options.port.empty() && !std::filesystem::exists(options.port, ec))
                return "No tester found: " + options.port + " does not exist (is the tester plugged in?)";
            return "No tester found: " + named + " is not an attached FTDI USB-serial bridge (see druvin-cli list)";
        }
        if (!named.empty())
            return "No tester found: " + named + ", \"" + link.description + "\", is not one (see druvin-cli list)";
        return "No tester found: the last FTDI device listed, \"" + link.description +
               "\", is not one (see druvin-cli list)";
    }
    // What the driver noted comes first, then the link's reports; "; " stands between them only if
    // both have text.
    std::string why = joined(diagnostics);
    const std::string boxes = joinedReports(reports);
    if (!why.empty() && !boxes.empty())
        why += "; ";
    return "Cannot connect to the tester \"" + link.description + "\": " + why + boxes;
}

// Which of several testers is meant cannot be guessed: the user names one.
void refuseSeveralTesters(const std::vector<SerialDriver::Found> &found, const std::string &devRoot)
{
    // Devices that are not testers are left out of the count. With none or one this returns
    // quietly, and a missing tester is reported later, when connecting fails.
    std::vector<std::string> testers;
    std::set<std::string> serials;
    for (const SerialDriver::Found &f : found)
        if (isTesterDescription(f.description)) {
            testers.push_back(devRoot + '/' + f.name + " (serial number " + (f.serial.empty() ? "none" : f.serial) +
                              ")");
            // Testers without a serial number share one empty entry. With two testers and one
            // entry, 1 < 2 holds and the message offers --port alone.
            serials.insert(f.serial);
        }
    if (testers.size() <= 1)
        return;
    // A serial number that two testers share names neither.
    if (serials.size() < testers.size())
        throw Failure{"Several testers are attached, some sharing one serial number: " + joined(testers) +
                      "; choose one with --port PATH (see druvin-cli list)"};
    throw Failure{"Several testers are attached: " + joined(testers) +
                  "; choose one with --port PATH or --serial SERIAL (see druvin-cli list)"};
}

// Both outputs can be written, or the tester is not asked at all: refuses
// outputs that collide with each other or with the block --simulate reads.
// Returns that block's path, empty for none.
std::string checkOutputs(const DownloadOptions &request)
{
    if (request.records == "-" && request.blockOut == "-")
        throw UsageError{"-o and --block-out cannot both be standard output"};
    // A block path counts only together with simulate; otherwise the name stays empty.
    const std::string simulated = request.simulate && !request.simulateBlock.empty() ? request.simulateBlock : "";
    requireDistinct("-o", request.records, simulated, "the block file --simulate reads");
    requireDistinct("--block-out", request.blockOut, simulated, "the block file --simulate reads");
    requireDistinct("-o", request.records, request.blockOut, "the file --block-out writes");
    return simulated;
}

// The simulated tester, with its memory built in, from a block file or from standard input.
std::shared_ptr<Driver> simulatedDriver(const DownloadOptions &request)
{
    BackendChoice choice;
    choice.simulate = true;
    choice.blockFile = request.simulateBlock;
    std::string error;
    std::shared_ptr<Driver> driver;
    // Standard input is read here and handed to SimDriver as bytes. Other choices, the empty one
    // included, go to makeDriver, whose null result is turned into a UsageError below.
    if (choice.blockFile == "-") {
        std::vector<std::uint8_t> block;
        if (!readBlockInput("-", block, error))
            throw UsageError{"--simulate=-: " + error};
        driver = std::make_shared<SimDriver>(std::move(block));
    } else {
        driver = makeDriver(choice, error);
    }
    if (!driver)
        throw UsageError{"--simulate: " + error};
    return driver;
}

// Open failures of the serial devices go to `diagnostics`, for the message
// that explains a missing tester, not to stderr.
std::shared_ptr<Driver> chooseDriver(const DownloadOptions &request,
                                     const std::shared_ptr<std::vector<std::string>> &diagnostics)
{
    if (request.simulate && (!request.port.empty() || !request.serial.empty()))
        throw UsageError{std::string("--simulate cannot go with ") + (!request.port.empty() ? "--port" : "--serial")};
    if (request.simulate)
        return simulatedDriver(request);
    SerialDriver::Options options;
    // The closure holds its own share of the vector, so the driver can still add to it after this
    // function returns; runDownload reads the same vector if connecting fails.
    options.diagnostic = [diagnostics](const std::string &text) { diagnostics->push_back(text); };
    options.port = request.port;
    options.serial = request.serial;
    auto serial = std::make_shared<SerialDriver>(options);
    // Done before the caller opens an output or connects, so an unclear choice of tester ends the
    // run ahead of both.
    refuseSeveralTesters(serial->attached(), options.devRoot);
    return serial;
}

// What went wrong with a download, one message per outcome; empty for a block.
std::string outcomeFailure(const Download &got, const std::string &tester, double timeout)
{
    const std::string came = std::to_string(got.progress) + " of " + std::to_string(BlockLength) + " bytes";
    switch (got.outcome) {
    case Download::Outcome::Block:
        return "";
    case Download::Outcome::StillSending:
        return "No memory block from the tester " + tester + " within " + formatGeneral(timeout, '.') +
               " s: it was still sending when the download began (" + std::to_string(got.sent.dropped) +
               " bytes dropped) and the line never went quiet";
    case Download::Outcome::RequestFailed:
        return "Cannot send the download request to the tester " + tester + ": " +
               (got.reports.empty() ? "it took fewer than " + std::to_string(got.sent.length) + " bytes"
                                    : joinedReports(got.reports));
    case Download::Outcome::LinkLost:
        return "Download from the tester " + tester + " failed after " + came + ": " +
               (got.reports.empty() ? "the link was lost" : joinedReports(got.reports));
    case Download::Outcome::TimedOut:
        return "No memory block from the tester " + tester + " within " + formatGeneral(timeout, '.') + " s: " +
               came + " came";
    }
    return "";
}

// The memory block, or Failure saying what came instead.
Download fetchBlock(BlockingLink &link, double timeout)
{
    const std::string tester = "\"" + link.state().description + "\"";
    // The deadline is one point in time counted from here, so connecting and opening the history,
    // both done earlier, use up none of the timeout. steady_clock keeps it in place when the
    // system time is changed.
    const Download got = link.download(
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout)));
    if (const std::string failure = outcomeFailure(got, tester, timeout); !failure.empty())
        throw Failure{failure};
    return got;
}

// The block goes first: if the record file then fails, the block, kept
// whole, can still be decoded. A failure also tells of a history not kept.
void writeOutputs(const std::vector<std::uint8_t> &block, char separator, OutputFile &recordsOut,
                  std::optional<OutputFile> &blockOut, const std::string &notKept)
{
    try {
        Table table;
        decodeMemoryBlock(block.data(), table, separator);
        // The record text is written before the block but committed after it, so if that last
        // commit fails, the block's commit is already done.
        recordsOut.write(serializeRecords(table));
        if (blockOut) {
            blockOut->write(std::string_view(reinterpret_cast<const char *>(block.data()), block.size()));
            blockOut->commit();
        }
        recordsOut.commit();
    } catch (const Failure &failure) {
        // Once this throws, runDownload does not get to its HistoryNotKept, so the reason has to
        // travel in this text or be lost.
        if (notKept.empty())
            throw;
        throw Failure{failure.text + "; nor was the history kept: " + notKept};
    }
}

} // namespace

void runList()
{
    SerialDriver::Options options;
    options.diagnostic = [](const std::string &) {};
    const SerialDriver driver(options);
    const std::vector<SerialDriver::Found> found = driver.attached();
    if (found.empty()) {
        // Said on standard error, which leaves standard output empty for a script. It is not a
        // failure: the function returns normally.
        std::fputs("druvin-cli: no FTDI device is attached\n", stderr);
        return;
    }
    // A device's strings are its maker's bytes: escaped, each device stays one line.
    const auto orDash = [](const std::string &text) { return text.empty() ? std::string("-") : shownField(text); };
    std::string out;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const SerialDriver::Found &f = found[i];
        // Six fields split by tabs. A missing serial or by-id name becomes "-", so the columns
        // stay in place.
        out += std::to_string(i) + '\t' + shownField(f.description) + '\t' + orDash(f.serial) + '\t' +
               shownField(options.devRoot + '/' + f.name) + '\t' +
               (f.byIdName.empty() ? "-" : shownField(options.devRoot + "/serial/by-id/" + f.byIdName)) + '\t' +
               (isTesterDescription(f.description) ? "accepted" : "not accepted") + '\n';
    }
    writeStandardOutput(out);
}

void runDownload(const DownloadOptions &request)
{
    const std::string simulated = checkOutputs(request);
    const history::Keeper keeper = downloadKeeper(request, history::processEnvironment());
    checkHistoryOptions(request, keeper, simulated);
    std::optional<OutputFile> blockOut;
    if (!request.blockOut.empty())
        blockOut.emplace(request.blockOut, OutputFile::OnStandardOutput::Held);
    OutputFile recordsOut(request.records, OutputFile::OnStandardOutput::Held);

    auto diagnostics = std::make_shared<std::vector<std::string>>();
    const std::shared_ptr<Driver> driver = chooseDriver(request, diagnostics);
    // Opened after the driver is chosen and before the link connects, so an output that cannot be
    // opened ends the run before a download is asked for.
    if (blockOut)
        blockOut->open();
    recordsOut.open();

    BlockingLink link(driver);
    if (!link.connect())
        throw Failure{noTesterReason(request, link.state(), link.reports(), *diagnostics)};
    // Opened while the block is on the wire; only once a tester answers.
    std::unique_ptr<history::PreparedKeeping> keeping;
    if (request.keepHistory)
        keeping = openHistory(keeper);

    const auto started = std::chrono::system_clock::now();
    const Download got = fetchBlock(link, request.timeoutSeconds);
    const auto ended = std::chrono::system_clock::now();
    // Copied out before shutdown, while the link still stands.
    const history::Tester bridge = [&] {
        const TesterIdentity t = link.tester();
        return history::Tester{t.description, t.serial, t.deviceFile};
    }();
    link.shutdown();

    // Kept before anything is written: what the tester sent is in the
    // history even when the outputs then fail.
    std::string notKept;
    // A failure comes back as text, so the outputs are still written. With --no-history keeping is
    // null and the text stays empty.
    if (keeping)
        notKept = keepInHistory(*keeping, keeper, {started, ended, bridge, got.block, request.decimalSeparator});
    writeOutputs(got.block, request.decimalSeparator, recordsOut, blockOut, notKept);
    // Reached only after writeOutputs has returned; had it thrown, its Failure would already carry
    // this reason.
    if (!notKept.empty())
        throw HistoryNotKept{notKept};
}

} // namespace druvin::cli
