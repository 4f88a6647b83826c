#pragma once
// The link for a caller without a window (the command line, tests): calls
// that return once done, with what the window would have been shown. The
// receiver's effects run on the calling thread while it waits.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/driver.h"
#include "link/link.h"

namespace druvin::link {

// What became of a download.
struct Download {
    enum class Outcome {
        Block,         // `block` holds the memory block
        StillSending,  // the line never fell silent before the request
        RequestFailed, // the request did not go out whole
        LinkLost,      // the link was lost, or a box was shown, meanwhile
        TimedOut,      // no whole block by the deadline
    };
    Outcome outcome = Outcome::TimedOut;
    std::vector<std::uint8_t> block;
    RequestSent sent;
    // Bytes of the block that came.
    int progress = 0;
    // The texts of the boxes shown since the request, in order.
    std::vector<std::string> reports;
};

class BlockingLink {
public:
    explicit BlockingLink(std::shared_ptr<Driver> driver);
    ~BlockingLink();
    BlockingLink(const BlockingLink &) = delete;
    BlockingLink &operator=(const BlockingLink &) = delete;

    // Discovers the tester as the window does at start; true when it is
    // connected. Otherwise state() and reports() tell why.
    bool connect();
    // Sends the download request and waits for one memory block until
    // `deadline`; waits for a silent line first, within the same deadline.
    // A block completed after the deadline does not count.
    Download download(std::chrono::steady_clock::time_point deadline);
    // Stops the receiver and closes the device.
    void shutdown();

    LinkState state() const;
    // The texts of the boxes that connect() showed, in order.
    const std::vector<std::string> &reports() const;

private:
    class Effects;
    std::unique_ptr<Effects> effects_;
    std::unique_ptr<Link> link_;
};

} // namespace druvin::link
