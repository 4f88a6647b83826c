#include "link/receiver_thread.h"

#include <condition_variable>
#include <mutex>

namespace druvin::link {

struct ReceiverThread::Done {
    std::mutex m;
    std::condition_variable cv;
    bool finished = false;
};

ReceiverThread::ReceiverThread(std::shared_ptr<Receiver> receiver, unsigned serial, std::function<void()> ended)
    : done_(std::make_shared<Done>()), serial_(serial)
{
    thread_ = std::thread([receiver = std::move(receiver), done = done_, ended = std::move(ended)] {
        receiver->ReceiverLoop(ended);
        {
            std::lock_guard<std::mutex> lock(done->m);
            done->finished = true;
        }
        done->cv.notify_all();
    });
}

ReceiverThread::~ReceiverThread()
{
    release(std::chrono::milliseconds(0));
}

bool ReceiverThread::waitFinished(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(done_->m);
    return done_->cv.wait_for(lock, timeout, [this] { return done_->finished; });
}

void ReceiverThread::release(std::chrono::milliseconds wait)
{
    if (!thread_.joinable())
        return;
    if (waitFinished(wait))
        thread_.join();
    else
        thread_.detach();
}

} // namespace druvin::link
