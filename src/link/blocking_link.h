#pragma once
// The link for a caller without a window (the command line, tests): calls
// that return once done and say what happened. No receiver thread: the
// calling thread polls the receive queue itself.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "link/connector.h"
#include "link/d2xx_unit.h"
#include "link/driver.h"
#include "link/events.h"
#include "link/quiet_line.h"

namespace druvin::link {

// What became of a download.
struct Download {
    enum class Outcome {
        Block,         // `block` holds the memory block
        StillSending,  // the line never fell silent: before the request, or
                       // after a block's worth of a reply too slow to trust
        RequestFailed, // the request did not go out whole
        LinkLost,      // the link was lost, or a box was shown, meanwhile
        TimedOut,      // no whole block by the deadline
    };
    Outcome outcome = Outcome::TimedOut;
    std::vector<std::uint8_t> block;
    RequestSent sent;
    // Bytes of the block that came.
    int progress = 0;
    // What the window would have shown in boxes since the request, in order.
    std::vector<Report> reports;
};

class BlockingLink : private ErrorBox {
public:
    explicit BlockingLink(std::shared_ptr<Driver> driver);
    ~BlockingLink() override;
    BlockingLink(const BlockingLink &) = delete;
    BlockingLink &operator=(const BlockingLink &) = delete;

    // Discovers the tester as the window does at start; true when it is
    // connected. Otherwise state() and reports() tell why.
    bool connect();
    // Drops what the tester is still sending until the line has been quiet
    // long enough (quiet_line.h), sends the download request and reads until one
    // memory block, `deadline` or a lost link. The wait for a quiet line
    // counts against the same deadline; a block completed after it does
    // not count.
    Download download(std::chrono::steady_clock::time_point deadline);
    // Closes the device.
    void shutdown();

    LinkState state() const;
    // The open tester's bridge, for the run a download is kept as.
    TesterIdentity tester() { return connector_.identify(); }
    // What connect() would have shown in boxes, in order.
    const std::vector<Report> &reports() const { return reports_; }

private:
    void showDriverError(const DriverFailure &failure) override;
    enum class Line { Quiet, Talking, Lost };
    // Drops what comes until the line has been quiet long enough, the
    // deadline (Talking) or a lost link. `unproven` gets the silence found
    // when the line was never heard talking: only the latency timer's
    // window vouches for it, not the tester's own pauses.
    Line dropUntilQuiet(std::chrono::steady_clock::time_point deadline, Download &d,
                        std::optional<std::chrono::steady_clock::duration> &unproven);
    // Reads the reply until one memory block, the deadline or a lost link.
    // After an `unproven` silence, a pause in the reply at least as long
    // shows a tester too slow for it to prove anything: the request may
    // have gone out in a pause of an earlier answer, so the block is then
    // the last one the tester sent before the line fell quiet, and what
    // came before it is dropped.
    void readBlock(std::chrono::steady_clock::time_point deadline, Download &d,
                   std::optional<std::chrono::steady_clock::duration> unproven);

    std::shared_ptr<Driver> driver_;
    D2XXUnit unit_;
    Connector connector_;
    std::vector<Report> reports_;
    // What this thread saw of the line since the device was opened.
    QuietLine line_;
};

} // namespace druvin::link
