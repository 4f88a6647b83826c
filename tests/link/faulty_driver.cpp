/*
 * Forwards driver calls to a wrapped driver, with faults and bookkeeping in between. A typical
 * call takes the lock, asks injected() for a due failure, writes its log entry, checks the handle
 * with reachable() and only then goes on to the wrapped driver. That order matters to the tests: a
 * call failed by failCall() leaves no log entry, while one that fails because of an unplugged
 * bridge does. The open and close calls keep the set of open handles, from which unplug() marks
 * the lost ones; the mutex guards all this state.
 */
#include "faulty_driver.h"

#include <algorithm>

namespace druvin::link::testing {

FaultyDriver::FaultyDriver(std::shared_ptr<Driver> inner) : inner_(std::move(inner))
{
}

// Replaces a failure still pending for the same call. Zero has to erase the entry: injected()
// counts down positive numbers only, so a stored 0 would fail forever.
void FaultyDriver::failCall(Call call, Status st, int times)
{
    std::lock_guard<std::mutex> lock(m_);
    if (times == 0)
        failures_.erase(call);
    else
        failures_[call] = {st, times};
}

// Has no count: the index keeps failing until clearFaults().
void FaultyDriver::failDescriptionAt(std::uint32_t index, Status st)
{
    std::lock_guard<std::mutex> lock(m_);
    descriptionFailures_[index] = st;
}

void FaultyDriver::setShortWrite(std::optional<std::uint32_t> n)
{
    std::lock_guard<std::mutex> lock(m_);
    shortWrite_ = n;
}

void FaultyDriver::unplug()
{
    std::lock_guard<std::mutex> lock(m_);
    if (!plugged_)
        return;
    plugged_ = false;
    // The handles stay in open_ as well, so openHandles() counts them until they are closed.
    lost_.insert(open_.begin(), open_.end());
}

void FaultyDriver::replug()
{
    std::lock_guard<std::mutex> lock(m_);
    plugged_ = true;
}

// Lifts the faults only; an unplugged bridge stays unplugged, lost handles stay lost, and the log
// and counters are kept.
void FaultyDriver::clearFaults()
{
    std::lock_guard<std::mutex> lock(m_);
    failures_.clear();
    descriptionFailures_.clear();
    shortWrite_.reset();
}

// Returns a copy made under the lock, so a test can examine it while another thread goes on
// writing.
std::vector<std::uint8_t> FaultyDriver::written() const
{
    std::lock_guard<std::mutex> lock(m_);
    return written_;
}

std::vector<std::string> FaultyDriver::callLog() const
{
    std::lock_guard<std::mutex> lock(m_);
    return log_;
}

int FaultyDriver::queueQueries() const
{
    std::lock_guard<std::mutex> lock(m_);
    return queueQueries_;
}

int FaultyDriver::readCalls() const
{
    std::lock_guard<std::mutex> lock(m_);
    return readCalls_;
}

std::size_t FaultyDriver::bytesRead() const
{
    std::lock_guard<std::mutex> lock(m_);
    return bytesRead_;
}

int FaultyDriver::openHandles() const
{
    std::lock_guard<std::mutex> lock(m_);
    return static_cast<int>(open_.size());
}

bool FaultyDriver::injected(Call call, Status &st)
{
    auto it = failures_.find(call);
    if (it == failures_.end())
        return false;
    st = it->second.first;
    // With times = 2 the first call leaves 1, the second reaches 0 and removes the entry, and the
    // third goes through. Negative counts are not touched and so never run out.
    if (it->second.second > 0 && --it->second.second == 0)
        failures_.erase(it);
    return true;
}

// Sets `st` only when it returns false. A handle unknown here passes, and the wrapped driver
// judges it.
bool FaultyDriver::reachable(Handle handle, Status &st) const
{
    // A handle of an unplugged bridge stays dead, also once it is back.
    if (lost_.count(handle) != 0) {
        st = status::IoError;
        return false;
    }
    return true;
}

Status FaultyDriver::opened(Status st, Handle handle)
{
    if (st == status::Ok)
        open_.insert(handle);
    return st;
}

Status FaultyDriver::ListDevices(std::int32_t *count)
{
    std::lock_guard<std::mutex> lock(m_);
    Status st;
    if (injected(Call::ListDevicesCount, st))
        return st;
    log_.push_back("ListDevices");
    // An unplugged bridge looks like an empty list, not like an error: the call succeeds with a
    // count of 0.
    if (!plugged_) {
        *count = 0;
        return status::Ok;
    }
    return inner_->ListDevices(count);
}

Status FaultyDriver::ListDevices(std::uint32_t index, char *description, std::size_t capacity)
{
    std::lock_guard<std::mutex> lock(m_);
    Status st;
    if (injected(Call::ListDevicesByIndex, st))
        return st;
    // Logged before the per-index failure is looked up, so a description failed by
    // failDescriptionAt() still shows in the log.
    log_.push_back("ListDevices(" + std::to_string(index) + ")");
    auto failed = descriptionFailures_.find(index);
    if (failed != descriptionFailures_.end())
        return failed->second;
    if (!plugged_)
        return status::DeviceNotFound;
    return inner_->ListDevices(index, description, capacity);
}

Status FaultyDriver::OpenEx(const char *description, Handle *handle)
{
    std::lock_guard<std::mutex> lock(m_);
    Status st;
    if (injected(Call::OpenEx, st))
        return st;
    log_.push_back(std::string("OpenEx(") + description + ")");
    if (!plugged_)
        return status::DeviceNotFound;
    st = inner_->OpenEx(description, handle);
    return opened(st, *handle);
}

Status FaultyDriver::Open(std::uint32_t index, Handle *handle)
{
    std::lock_guard<std::mutex> lock(m_);
    Status st;
    if (injected(Call::Open, st))
        return st;
    log_.push_back("Open(" + std::to_string(index) + ")");
    if (!plugged_)
        return status::DeviceNotFound;
    st = inner_->Open(index, handle);
    return opened(st, *handle);
}

// Passes straight through, with no lock, log entry or fault; unplugging does not change its
// answer.
Status FaultyDriver::GetDeviceFile(Handle handle, std::string *file)
{
    return inner_->GetDeviceFile(handle, file);
}

Status FaultyDriver::GetSerialNumber(Handle handle, std::string *serial)
{
    return inner_->GetSerialNumber(handle, serial);
}

Status FaultyDriver::Close(Handle handle)
{
    std::lock_guard<std::mutex> lock(m_);
    Status st;
    if (injected(Call::Close, st))
        return st;
    log_.push_back("Close");
    // The wrapped driver is asked to close a lost handle too, but its answer is then ignored.
    st = inner_->Close(handle);
    // Forgetting the lost mark also matters if the wrapped driver hands out the same handle value
    // again: left in lost_, the new handle would be dead from the start.
    if (lost_.erase(handle) != 0) {
        // Gone with the bridge: closing it only forgets it.
        open_.erase(handle);
        return status::Ok;
    }
    if (st == status::Ok)
        open_.erase(handle);
    return st;
}

// `run` is called with the lock held and the mutex is not recursive, so it may call the wrapped
// driver but no locking method of this class. It runs before the return, which is why the callers'
// lambdas can capture by reference.
Status FaultyDriver::lineSetting(Call call, Handle handle, const std::string &entry, const std::function<Status()> &run)
{
    std::lock_guard<std::mutex> lock(m_);
    Status st;
    if (injected(call, st))
        return st;
    log_.push_back(entry);
    if (!reachable(handle, st))
        return st;
    return run();
}

Status FaultyDriver::Purge(Handle handle, std::uint32_t mask)
{
    return lineSetting(Call::Purge, handle, "Purge(" + std::to_string(mask) + ")",
                       [&] { return inner_->Purge(handle, mask); });
}

Status FaultyDriver::SetBaudRate(Handle handle, std::uint32_t baudRate)
{
    return lineSetting(Call::SetBaudRate, handle, "SetBaudRate(" + std::to_string(baudRate) + ")",
                       [&] { return inner_->SetBaudRate(handle, baudRate); });
}

Status FaultyDriver::SetDataCharacteristics(Handle handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                            std::uint8_t parity)
{
    // std::to_string widens the bytes to int, so they are logged as digits: 8, 0, 0 gives
    // "SetDataCharacteristics(8,0,0)".
    return lineSetting(Call::SetDataCharacteristics, handle,
                       "SetDataCharacteristics(" + std::to_string(wordLength) + "," + std::to_string(stopBits) + "," +
                           std::to_string(parity) + ")",
                       [&] { return inner_->SetDataCharacteristics(handle, wordLength, stopBits, parity); });
}

Status FaultyDriver::SetFlowControl(Handle handle, std::uint16_t flowControl, std::uint8_t xon, std::uint8_t xoff)
{
    return lineSetting(Call::SetFlowControl, handle,
                       "SetFlowControl(" + std::to_string(flowControl) + "," + std::to_string(xon) + "," +
                           std::to_string(xoff) + ")",
                       [&] { return inner_->SetFlowControl(handle, flowControl, xon, xoff); });
}

Status FaultyDriver::SetChars(Handle handle, std::uint8_t eventChar, std::uint8_t eventCharEnabled,
                              std::uint8_t errorChar, std::uint8_t errorCharEnabled)
{
    return lineSetting(
        Call::SetChars, handle,
        "SetChars(" + std::to_string(eventChar) + "," + std::to_string(eventCharEnabled) + "," +
            std::to_string(errorChar) + "," + std::to_string(errorCharEnabled) + ")",
        [&] { return inner_->SetChars(handle, eventChar, eventCharEnabled, errorChar, errorCharEnabled); });
}

Status FaultyDriver::SetLatencyTimer(Handle handle, std::uint8_t milliseconds)
{
    return lineSetting(Call::SetLatencyTimer, handle, "SetLatencyTimer(" + std::to_string(milliseconds) + ")",
                       [&] { return inner_->SetLatencyTimer(handle, milliseconds); });
}

Status FaultyDriver::GetLatencyTimer(Handle handle, std::uint8_t *milliseconds)
{
    return lineSetting(Call::GetLatencyTimer, handle, "GetLatencyTimer",
                       [&] { return inner_->GetLatencyTimer(handle, milliseconds); });
}

Status FaultyDriver::GetQueueStatus(Handle handle, std::uint32_t *bytesWaiting)
{
    std::lock_guard<std::mutex> lock(m_);
    // Counted before the fault check, so failed queries count too.
    ++queueQueries_;
    Status st;
    if (injected(Call::GetQueueStatus, st) || !reachable(handle, st))
        return st;
    return inner_->GetQueueStatus(handle, bytesWaiting);
}

Status FaultyDriver::Write(Handle handle, const void *buffer, std::uint32_t count, std::uint32_t *written)
{
    std::lock_guard<std::mutex> lock(m_);
    Status st;
    if (injected(Call::Write, st))
        return st;
    // Logs the size asked for, not the shortened one.
    log_.push_back("Write(" + std::to_string(count) + ")");
    if (!reachable(handle, st))
        return st;
    // With a limit of 3, a write of 10 bytes is logged as Write(10) but passes 3 on; a limit of 0
    // passes none.
    const std::uint32_t n = shortWrite_ ? std::min(count, *shortWrite_) : count;
    // Starts from the caller's value, so a wrapped driver that fails without setting the count
    // leaves it as it was.
    std::uint32_t sent = *written;
    st = inner_->Write(handle, buffer, n, &sent);
    *written = sent;
    if (st == status::Ok) {
        const auto *bytes = static_cast<const std::uint8_t *>(buffer);
        // The smaller of the two keeps the copy within the bytes handed over, even if the wrapped
        // driver reports more.
        written_.insert(written_.end(), bytes, bytes + std::min(sent, n));
    }
    return st;
}

Status FaultyDriver::Read(Handle handle, void *buffer, std::uint32_t count, std::uint32_t *read)
{
    std::lock_guard<std::mutex> lock(m_);
    ++readCalls_;
    Status st;
    if (injected(Call::Read, st) || !reachable(handle, st))
        return st;
    st = inner_->Read(handle, buffer, count, read);
    // Bytes count only for successful reads, whereas readCalls_ includes the failed ones.
    if (st == status::Ok)
        bytesRead_ += *read;
    return st;
}

} // namespace druvin::link::testing
