/*
 * Carries the SDP search over a sequenced-packet socket. SocketLink answers each Exchange by
 * sending the request PDU as one packet and reading exactly one reply packet into a buffer it
 * keeps for its whole life, and SearchAllRecords hands that link to the search that drives the
 * exchanges. SearchDevice opens an L2CAP socket to PSM 1 through the factory, waits for the
 * connect within the limits' time-out, searches, and closes the socket it made on every path.
 */
#include "bluetooth/bluez/sdp_client.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace tumoli::bluez {
namespace {

using Clock = std::chrono::steady_clock;

// Above any L2CAP MTU: a packet that does not fit is reported, not cut.
constexpr size_t kPacketBuffer = 64 * 1024 + 64;

SdpSearchResult ConnectFailed(int error) {
    SdpSearchResult r;
    r.Outcome = SdpOutcome::ConnectFailed;
    r.Error = error;
    return r;
}

// On a sequenced-packet socket one send is one packet, so a short send counts as failure; only
// EINTR is retried, and MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
bool SendAll(int fd, ByteView pdu) {
    ssize_t n;
    do
        n = ::send(fd, pdu.data(), pdu.size(), MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(pdu.size());
}

// One packet within the time-out: its length, 0 at the end of the link,
// -1 on time-out, -2 on failure, -3 for a packet larger than the buffer.
ssize_t ReceivePacket(int fd, std::vector<uint8_t>& buffer, int timeoutMs) {
    // The deadline is fixed once, so a retry after EINTR or EAGAIN polls only for what is left:
    // with 1000 ms and an interrupt at 400 ms, the next poll waits about 600 ms.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left < 0) return -1;
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -2;
        if (r == 0) return -1;
        iovec io{buffer.data(), buffer.size()};
        msghdr msg{};
        msg.msg_iov = &io;
        msg.msg_iovlen = 1;
        // Poll has already reported data, so this read must not block; an EAGAIN goes back to poll
        // with the time left.
        const ssize_t n = ::recvmsg(fd, &msg, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return -2;
        // With MSG_TRUNC the kernel has dropped the rest of the packet, so the part that was read
        // is not returned.
        if (msg.msg_flags & MSG_TRUNC) return -3;
        return n;
    }
}

// The search's link over the socket.
class SocketLink : public SdpLink {
public:
    explicit SocketLink(int fd) : fd_(fd), buffer_(kPacketBuffer) {}
    SdpExchange Exchange(ByteView request, int timeoutMs) override {
        if (!SendAll(fd_, request)) return {SdpOutcome::SendFailed, errno, {}};
        const ssize_t n = ReceivePacket(fd_, buffer_, timeoutMs);
        if (n == -1) return {SdpOutcome::TimedOut, 0, {}};
        if (n == -2) return {SdpOutcome::Closed, errno, {}};
        if (n == -3) return {SdpOutcome::TooLarge, 0, {}};
        if (n == 0) return {SdpOutcome::Closed, 0, {}};
        // The bytes are a view into buffer_, valid only until the next Exchange on this link.
        return {SdpOutcome::Done, 0, ByteView(buffer_.data(), static_cast<size_t>(n))};
    }

private:
    int fd_;
    std::vector<uint8_t> buffer_;
};

} // namespace

SdpSearchResult SearchAllRecords(int fd, const SdpLimits& limits) {
    SocketLink link(fd);
    return SearchAllRecords(link, limits);
}

SdpSearchResult SearchDevice(SocketFactory& factory, const TBFAddress& device,
                             const SdpLimits& limits, const TBFAddress& source) {
    // A negative fd leaves errno as the connect's error, which ConnectFailed reports.
    const int fd = factory.ConnectL2cap(device, kSdpPsm, source);
    if (fd < 0) return ConnectFailed(errno);
    SdpSearchResult r;
    if (const int error = WaitConnected(fd, limits.ConnectTimeoutMs))
        r = ConnectFailed(error);
    else
        r = SearchAllRecords(fd, limits);
    ::close(fd);
    return r;
}

} // namespace tumoli::bluez
