#pragma once
// One open link to a phone, as a connect path hands it to the client: a
// descriptor the client reads and writes without blocking (a socket, or a
// terminal: a serial port or the pseudo-terminal of a virtual COM port), and
// the path's close step, which the destructor runs after the client has
// stopped its reader.
//
// A link whose stack speaks through calls of its own rather than the
// descriptor overrides the I/O calls. They turn the C library's results into what the client acts
// on: bytes, "nothing now", or a lost link with the system's error number. A terminal that reports
// EIO has hung up: that is a lost link too.

#include "platform/outgoing_buffer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tumoli::bluetooth {

class ClientLink {
public:
    enum class Kind { Socket, Terminal };

    // Takes the descriptor and makes it non-blocking.
    ClientLink(int fd, Kind kind, std::string name);
    virtual ~ClientLink();
    ClientLink(const ClientLink&) = delete;
    ClientLink& operator=(const ClientLink&) = delete;

    int Descriptor() const { return fd_; }
    Kind LinkKind() const { return kind_; }
    // For messages: "COM3", "127.0.0.1:650" ...
    const std::string& Name() const { return name_; }

    struct ReadResult {
        size_t Bytes = 0;  // > 0: that many bytes arrived
        bool Lost = false; // the link is gone (end of stream, hang-up, failure)
        int Error = 0;     // the system's number when Lost
    };
    // One read of at most `max` bytes; Bytes 0 and not Lost: nothing waits now.
    virtual ReadResult ReadSome(uint8_t* into, size_t max);
    // One write of what the link takes now.
    virtual platform::WriteOutcome WriteSome(std::string_view bytes);

    enum class Wait { Ready, TimedOut, Woken };
    // Waits until the link is readable (or writable), has hung up, or
    // `timeoutMs` pass (-1: no limit). A wake descriptor (eventfd), when
    // given, ends the wait early.
    virtual Wait WaitReadable(int timeoutMs, int wakeFd = -1) const;
    virtual Wait WaitWritable(int timeoutMs, int wakeFd = -1) const;

protected:
    // Closes the descriptor now; the connect paths' close steps call it
    // before they release what the stack holds for the link.
    void CloseDescriptor();

private:
    int fd_;
    Kind kind_;
    std::string name_;
};

} // namespace tumoli::bluetooth
