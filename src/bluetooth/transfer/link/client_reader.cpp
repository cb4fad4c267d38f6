/*
 * Collects a link's bytes into one buffer shared by two readers under one mutex. Between calls of
 * the client, Run polls the link with a wake eventfd, appends what it reads and tells the host.
 * BeginTurn stops that thread at a point where it is off the link; Take and Discard then read on
 * the owning thread, and EndTurn lets the thread resume. The polling_ and reading_ flags tell
 * BeginTurn when the thread is clear. Once error_ is set, it parks the thread and every later Take
 * returns it.
 */
#include "bluetooth/transfer/link/client_reader.h"

#include "bluetooth/transfer/link/client_errors.h"
#include "platform/monotonic_clock.h"

#include <algorithm>
#include <cstring>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tumoli::bluetooth {

TBFClientReadThread::TBFClientReadThread(ClientLink& link, ReaderHost& host, uint32_t readBuffer,
                                         int turns)
    : link_(link), host_(host), readBuffer_(readBuffer), turns_(turns) {
    // Non-blocking, so neither the wake write nor the drain read can stall.
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { Run(); });
}

TBFClientReadThread::~TBFClientReadThread() {
    Stop();
    if (wake_ >= 0) ::close(wake_);
}

void TBFClientReadThread::Stop() {
    {
        std::lock_guard lock(mutex_);
        if (stop_ && !thread_.joinable()) return;
        stop_ = true;
        // Only a thread sitting in poll needs the eventfd; a parked one is reached by the notify
        // below.
        if (polling_) WakeFromPoll();
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void TBFClientReadThread::WakeFromPoll() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
}

void TBFClientReadThread::BeginTurn() {
    std::unique_lock lock(mutex_);
    // Turns nest, and only the first one waits for the thread: turns_ going from 0 to 1 waits,
    // from 1 to 2 returns at once.
    if (++turns_ > 1) return;
    if (polling_) WakeFromPoll();
    // Bytes must keep their order: no read of the reader thread may be under way.
    changed_.wait(lock, [this] { return !polling_ && !reading_; });
}

void TBFClientReadThread::EndTurn() {
    {
        std::lock_guard lock(mutex_);
        // Only the last EndTurn, with turns_ back at 0, wakes the parked thread.
        if (--turns_ > 0) return;
    }
    changed_.notify_all();
}

void TBFClientReadThread::Run() {
    std::vector<uint8_t> chunk;
    std::unique_lock lock(mutex_);
    while (!stop_) {
        // Parked: a call reads for itself, the link has failed (only Stop
        // follows), or the buffer is full until the client takes from it.
        if (turns_ > 0 || error_ != 0 || buffer_.size() - head_ >= kBufferCap) {
            changed_.wait(lock);
            continue;
        }
        polling_ = true;
        lock.unlock();
        const ClientLink::Wait wait = link_.WaitReadable(-1, wake_);
        uint64_t drained = 0;
        if (wait == ClientLink::Wait::Woken) {
            // Drains the counter, or the next poll would report Woken at once.
            [[maybe_unused]] const ssize_t n = ::read(wake_, &drained, sizeof drained);
        }
        lock.lock();
        polling_ = false;
        changed_.notify_all();
        // A Woken or TimedOut poll, or a turn that began meanwhile, loops back without reading, so
        // the thread never reads while a turn does.
        if (stop_ || turns_ > 0 || wait != ClientLink::Wait::Ready) continue;

        reading_ = true;
        lock.unlock();
        chunk.resize(readBuffer_.load());
        const ClientLink::ReadResult r = link_.ReadSome(chunk.data(), chunk.size());
        lock.lock();
        reading_ = false;
        changed_.notify_all();
        if (r.Bytes > 0) {
            buffer_.insert(buffer_.end(), chunk.begin(), chunk.begin() + r.Bytes);
            lock.unlock();
            // The host is called with the lock released, so it may call Buffered or Error without
            // deadlock.
            host_.DataArrived();
            lock.lock();
        } else if (r.Lost) {
            error_ = r.Error;
            lock.unlock();
            host_.LinkLost();
            lock.lock();
        }
    }
}

int TBFClientReadThread::Take(TBFByteArray& out, uint32_t& count, bool wait, uint32_t timeoutMs) {
    BeginTurn();
    struct EndOnExit {
        TBFClientReadThread& reader;
        ~EndOnExit() { reader.EndTurn(); }
    } endTurn{*this};

    // One deadline covers the whole call: each further wait gets only what is left, e.g. 5000 ms
    // asked with 3200 gone leaves 1800.
    const uint64_t deadline = platform::TickCount64() + timeoutMs;
    std::vector<uint8_t>& chunk = takeChunk_;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (error_ != 0) {
                count = 0;
                out.clear();
                return error_;
            }
            const size_t have = buffer_.size() - head_;
            // Wait true needs the full count. Wait false takes any bytes and cuts count to what is
            // there, e.g. 10 asked with 4 buffered takes 4.
            if (wait ? have >= count : have > 0) {
                if (!wait) count = static_cast<uint32_t>(std::min<size_t>(count, have));
                out.assign(buffer_.begin() + static_cast<ptrdiff_t>(head_),
                           buffer_.begin() + static_cast<ptrdiff_t>(head_ + count));
                head_ += count;
                if (head_ == buffer_.size()) {
                    buffer_.clear();
                    head_ = 0;
                } else if (head_ > buffer_.size() / 2) {
                    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<ptrdiff_t>(head_));
                    head_ = 0;
                }
                return 0;
            }
        }
        const uint64_t now = platform::TickCount64();
        ClientLink::ReadResult r;
        const ClientLink::Wait waited =
            now >= deadline
                ? ClientLink::Wait::TimedOut
                : link_.WaitReadable(
                      static_cast<int>(std::min<uint64_t>(deadline - now, INT32_MAX)), cancelFd_);
        if (waited == ClientLink::Wait::Woken) {
            // The cancel descriptor became readable: the wait ends as an aborted link.
            r = {0, true, kErrorConnectionAborted};
        } else if (waited != ClientLink::Wait::Ready) {
            // The time-out is stored as the link's error, so the next pass of the loop returns it,
            // and so does every later Take.
            r = {0, true, kErrorTimeout};
        } else {
            chunk.resize(readBuffer_.load());
            r = link_.ReadSome(chunk.data(), chunk.size());
        }
        std::lock_guard lock(mutex_);
        if (r.Bytes > 0)
            buffer_.insert(buffer_.end(), chunk.begin(), chunk.begin() + r.Bytes);
        else if (r.Lost)
            error_ = r.Error;
    }
}

void TBFClientReadThread::Discard() {
    BeginTurn();
    // What already arrived on the link goes too, not only what was read.
    takeChunk_.resize(readBuffer_.load());
    ClientLink::ReadResult r;
    size_t dropped = 0;
    // The non-blocking reads stop at the first empty read, at a lost link, or once kDiscardCap
    // bytes are dropped.
    do {
        r = link_.ReadSome(takeChunk_.data(), takeChunk_.size());
        dropped += r.Bytes;
    } while (r.Bytes > 0 && dropped < kDiscardCap);
    {
        std::lock_guard lock(mutex_);
        buffer_.clear();
        head_ = 0;
        // An error already recorded is kept rather than replaced.
        if (r.Lost && error_ == 0) error_ = r.Error;
    }
    changed_.notify_all();
    EndTurn();
}

size_t TBFClientReadThread::Buffered() const {
    std::lock_guard lock(mutex_);
    return buffer_.size() - head_;
}

int TBFClientReadThread::Error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

} // namespace tumoli::bluetooth
