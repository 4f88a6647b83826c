#include "link/blocking_link.h"

#include "core/block_assembler.h"
#include "core/protocol.h"
#include "link/receiver_pacing.h"

namespace druvin::link {

using Clock = std::chrono::steady_clock;

BlockingLink::BlockingLink(std::shared_ptr<Driver> driver)
    : driver_(std::move(driver)), unit_(*driver_, *this), connector_(unit_)
{
}

BlockingLink::~BlockingLink()
{
    shutdown();
}

void BlockingLink::showDriverError(const DriverFailure &failure)
{
    reports_.emplace_back(failure);
}

bool BlockingLink::connect()
{
    reports_.clear();
    const Discovery found = connector_.find();
    if (found == Discovery::NotListed)
        return false;
    PortWarning why = PortWarning::NotFound;
    if (found == Discovery::Tester) {
        why = PortWarning::CannotOpen;
        if (connector_.open(connector_.judged())) {
            why = PortWarning::CannotConfigure;
            if (connector_.configure()) {
                line_.opened(Clock::now(), connector_.quietWindow());
                return true;
            }
        }
    }
    reports_.emplace_back(why);
    return false;
}

BlockingLink::Line BlockingLink::dropUntilQuiet(Clock::time_point deadline, Download &d,
                                                std::optional<Clock::duration> &unproven)
{
    ReceiverPacing pacing;
    Clock::time_point previous = Clock::now();
    for (;;) {
        const Clock::time_point queried = Clock::now();
        // Held up, this thread cannot vouch for the silence meanwhile.
        if (queried - previous > ReceiverPacing::HeldUp)
            line_.heldUp(queried);
        previous = queried;
        if (unit_.QueryQueueStatus() != status::Ok)
            return Line::Lost;
        if (unit_.bytesWaiting() != 0) {
            const std::uint32_t n = unit_.ReadWaiting();
            d.sent.dropped += n;
            if (n != 0) {
                line_.heard(Clock::now());
                pacing.busy();
            }
        } else if (line_.quietAt(queried)) {
            if (!line_.talking())
                unproven = queried - line_.lastHeard();
            return Line::Quiet;
        }
        if (Clock::now() >= deadline)
            return Line::Talking;
        pacing.pause([] { return false; });
    }
}

void BlockingLink::readBlock(Clock::time_point deadline, Download &d, std::optional<Clock::duration> unproven)
{
    BlockAssembler assembler;
    ReceiverPacing pacing;
    // The latest bytes of the reply, a block's worth.
    std::vector<std::uint8_t> latest;
    latest.reserve(2 * BlockLength);
    std::uint64_t replied = 0;
    bool slowTester = false;
    // When a query last found the queue empty: the silence a pause is
    // measured by, so that this thread being held up is no pause of the tester's.
    Clock::time_point lastSilent = Clock::now();
    Clock::time_point previous = lastSilent;
    for (;;) {
        const Clock::time_point queried = Clock::now();
        if (queried - previous > ReceiverPacing::HeldUp)
            line_.heldUp(queried);
        previous = queried;
        if (unit_.QueryQueueStatus() != status::Ok) {
            d.outcome = Download::Outcome::LinkLost;
            return;
        }
        if (unit_.bytesWaiting() != 0) {
            const std::uint32_t n = unit_.ReadWaiting();
            if (n != 0) {
                // The first bytes end the tester's time to answer, no pause.
                if (unproven && replied != 0 && lastSilent - line_.lastHeard() >= *unproven)
                    slowTester = true;
                replied += n;
                line_.heard(Clock::now());
                pacing.busy();
                latest.insert(latest.end(), unit_.inBuffer(), unit_.inBuffer() + n);
                if (latest.size() > static_cast<std::size_t>(BlockLength))
                    latest.erase(latest.begin(), latest.end() - BlockLength);
            }
            // What follows a block in the same read is not wanted.
            assembler.feed(unit_.inBuffer(), n);
            d.progress = slowTester ? static_cast<int>(latest.size()) : assembler.progress();
            if (assembler.blockComplete() && !slowTester) {
                if (Clock::now() >= deadline) {
                    d.outcome = Download::Outcome::TimedOut;
                    return;
                }
                d.block.assign(assembler.block().begin(), assembler.block().end());
                d.outcome = Download::Outcome::Block;
                return;
            }
        } else {
            lastSilent = queried;
            if (slowTester && latest.size() == static_cast<std::size_t>(BlockLength) && line_.quietAt(queried)) {
                if (queried >= deadline)
                    break;
                d.block = latest;
                d.sent.dropped += replied - latest.size();
                d.outcome = Download::Outcome::Block;
                return;
            }
        }
        if (!reports_.empty()) {
            d.outcome = Download::Outcome::LinkLost;
            return;
        }
        if (Clock::now() >= deadline)
            break;
        pacing.pause([] { return false; });
    }
    d.outcome = Download::Outcome::TimedOut;
    // A block's worth came, but the line never fell silent to vouch for it.
    if (slowTester && latest.size() == static_cast<std::size_t>(BlockLength)) {
        d.outcome = Download::Outcome::StillSending;
        d.sent.dropped += replied;
    }
}

Download BlockingLink::download(Clock::time_point deadline)
{
    Download d;
    d.sent.length = static_cast<std::uint32_t>(DownloadRequestLength);
    reports_.clear();
    std::optional<Clock::duration> unproven;
    const Line line = dropUntilQuiet(deadline, d, unproven);
    d.sent.lineQuiet = line == Line::Quiet;
    if (line == Line::Talking && d.sent.dropped > 0 && reports_.empty()) {
        d.outcome = Download::Outcome::StillSending;
        return d;
    }
    // Lost before the request: it never went out.
    if (line != Line::Lost) {
        const RequestSent sent = connector_.sendRequest();
        d.sent.written = sent.written;
    }
    if (!d.sent.complete() || !reports_.empty()) {
        d.outcome = Download::Outcome::RequestFailed;
        d.reports = reports_;
        return d;
    }
    readBlock(deadline, d, unproven);
    if (d.outcome == Download::Outcome::LinkLost)
        d.reports = reports_;
    return d;
}

void BlockingLink::shutdown()
{
    connector_.close();
}

LinkState BlockingLink::state() const
{
    return connector_.state();
}

} // namespace druvin::link
