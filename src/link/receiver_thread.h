#pragma once
// ReceiverThread: the receiver thread. Runs Receiver::ReceiverLoop until it sees
// StopReceiver.
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "link/receiver.h"

namespace druvin::link {

class ReceiverThread {
public:
    // `ended` is posted to the GUI thread as the receiver's last act.
    ReceiverThread(std::shared_ptr<Receiver> receiver, unsigned serial, std::function<void()> ended);
    ~ReceiverThread();
    ReceiverThread(const ReceiverThread &) = delete;
    ReceiverThread &operator=(const ReceiverThread &) = delete;

    unsigned serial() const { return serial_; }
    bool waitFinished(std::chrono::milliseconds timeout);
    // Joins the thread if it finishes within `wait`; else lets it go on alone
    // (it owns what it uses).
    void release(std::chrono::milliseconds wait);

private:
    struct Done;
    std::shared_ptr<Done> done_;
    unsigned serial_;
    std::thread thread_;
};

} // namespace druvin::link
