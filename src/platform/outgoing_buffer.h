#pragma once
// Bytes on their way out over a connection that takes them a piece at a
// time: a non-blocking socket today, a TLS session over one tomorrow, and
// the same idea serves an RFCOMM link or a pseudo-terminal, where partial
// writes are normal. What the connection does not take now is kept, in
// order, and sent when the connection says it can take more; a real
// failure is reported once and ends the sending for good.
//
// The buffer knows nothing of sockets or loops: it writes through the
// function it is given and tells its owner whether to wait for the write
// notification. Bytes handed in while nothing waits are written straight
// from the caller's memory; only what the connection leaves is copied. One
// thread uses it.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tumoli::platform {

// What one write attempt on the connection did.
struct WriteOutcome {
    size_t written = 0;      // bytes the connection took
    bool wouldBlock = false; // it takes no more now; its write notification says when
    int error = 0;           // a real failure by its number, 0 for none
};

class OutgoingBuffer {
public:
    // Writes some of the bytes: as many as the connection takes now.
    using WriteSome = std::function<WriteOutcome(std::string_view bytes)>;

    enum class Status {
        Sent,    // everything handed in so far is gone
        Waiting, // some is kept: flush it on the write notification
        Failed,  // the connection failed just now; Error() says how, for the owner to report
        Broken,  // it failed before: the bytes are dropped and nothing is to be reported again
    };

    explicit OutgoingBuffer(WriteSome writeSome) : writeSome_(std::move(writeSome)) {}

    // Appends the bytes and sends what the connection takes at once.
    Status Send(std::string_view bytes);
    // Sends what is kept; for the write notification.
    Status Flush();
    size_t Pending() const { return data_.size() - sent_; }
    int Error() const { return error_; }
    // Empty and whole again, for a new connection.
    void Reset();

private:
    Status Fail(int error);

    WriteSome writeSome_;
    std::string data_;
    size_t sent_ = 0; // bytes at the front of data_ the connection took already
    int error_ = 0;
    bool broken_ = false;
};

} // namespace tumoli::platform
