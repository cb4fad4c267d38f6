#pragma once
// The reader of an open link: everything the phone sends is collected into
// one receive buffer, from which the client takes what it asks for.
//
// Who reads the descriptor depends on whether the client is busy. While the
// owning thread is inside a call of the client (a turn: Open, a PUT, a Read),
// that thread reads the link itself, straight into the buffer, and the reader
// thread stays parked: an exchange of a request and its answer costs no
// hand-off between threads. Between calls the reader thread watches the link,
// so bytes the phone sends unasked and a link that drops are noticed at once;
// it tells the client through the host (which posts to the client's window),
// and never closes anything itself.
//
// Threads: Take, Discard and the turns belong to the owning thread; the
// reader thread touches only the buffer and the error, under the lock.

#include "bluetooth/stack/bf_types.h"
#include "bluetooth/transfer/link/client_link.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace tumoli::bluetooth {

// What the reader thread reports; called on the reader thread.
class ReaderHost {
public:
    virtual ~ReaderHost() = default;
    // Bytes arrived while no call was running.
    virtual void DataArrived() = 0;
    // The link dropped while no call was running.
    virtual void LinkLost() = 0;
};

class TBFClientReadThread {
public:
    // Bytes the reader thread keeps unasked before it stops reading.
    static constexpr size_t kBufferCap = 1 << 20;
    // Bytes Discard drops from the link at most: a phone that never stops
    // talking must not hold the caller.
    static constexpr size_t kDiscardCap = 1 << 20;

    // Starts the thread; `turns` calls of the client are running already.
    TBFClientReadThread(ClientLink& link, ReaderHost& host, uint32_t readBuffer, int turns);
    ~TBFClientReadThread();
    TBFClientReadThread(const TBFClientReadThread&) = delete;
    TBFClientReadThread& operator=(const TBFClientReadThread&) = delete;

    // Ends the thread and waits for it; the link may be closed afterwards.
    void Stop();

    // A call of the client begins or ends: the owning thread reads meanwhile.
    void BeginTurn();
    void EndTurn();

    // Takes bytes within one deadline. Wait true: exactly `count` bytes.
    // Wait false: what is buffered, at most `count` (count becomes the
    // number taken), waiting for the first byte. Returns 0, or the error that
    // ended the link (1460 when the deadline passed); the error stays.
    int Take(TBFByteArray& buffer, uint32_t& count, bool wait, uint32_t timeoutMs);
    // Drops whatever has arrived, read or not (at most kDiscardCap bytes
    // from the link).
    void Discard();
    size_t Buffered() const;
    int Error() const;
    // Bytes asked for per read of the link.
    void SetReadBuffer(uint32_t bytes) { readBuffer_ = bytes; }
    // A descriptor (an event's) that, once readable, ends Take's waits as a
    // lost link: the owner is going away and will not wait out a phone.
    void SetCancel(int fd) { cancelFd_ = fd; }

private:
    void Run();
    // Reads once into the buffer's tail; mutex_ is not held.
    ClientLink::ReadResult ReadInto(size_t max);
    void WakeFromPoll();

    ClientLink& link_;
    ReaderHost& host_;
    std::atomic<int> cancelFd_{-1};
    std::atomic<uint32_t> readBuffer_;
    int wake_ = -1; // eventfd that ends the reader thread's poll

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    TBFByteArray buffer_;
    size_t head_ = 0; // bytes at the front of buffer_ already taken
    int error_ = 0;
    int turns_ = 0;
    bool polling_ = false; // the reader thread waits in poll
    bool reading_ = false; // the reader thread reads the link
    bool stop_ = false;
    std::thread thread_;
    std::vector<uint8_t> takeChunk_; // the owning thread's read space
};

} // namespace tumoli::bluetooth
