#include "bluetooth/bluez/sdp_client.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tumoli::bluez {
namespace {

using Clock = std::chrono::steady_clock;

// Above any L2CAP MTU: a packet that does not fit is reported, not cut.
constexpr size_t kPacketBuffer = 64 * 1024 + 64;

SdpSearchResult Outcome(SdpOutcome outcome, int error = 0) {
    SdpSearchResult r;
    r.Outcome = outcome;
    r.Error = error;
    return r;
}

bool SendAll(int fd, const std::vector<uint8_t>& pdu) {
    ssize_t n;
    do
        n = ::send(fd, pdu.data(), pdu.size(), MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(pdu.size());
}

// One packet within the time-out: its length, 0 at the end of the link,
// -1 on time-out, -2 on failure, -3 for a packet larger than the buffer.
ssize_t ReceivePacket(int fd, std::vector<uint8_t>& buffer, int timeoutMs) {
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
        const ssize_t n = ::recvmsg(fd, &msg, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return -2;
        if (msg.msg_flags & MSG_TRUNC) return -3;
        return n;
    }
}

} // namespace

SdpSearchResult SearchAllRecords(int fd, const SdpLimits& limits) {
    std::vector<uint8_t> lists, buffer(kPacketBuffer), continuation;
    uint16_t tid = 0;
    const auto searchEnd = Clock::now() + std::chrono::milliseconds(limits.SearchTimeoutMs);
    for (size_t part = 0;; ++part) {
        if (part == limits.MaxParts) return Outcome(SdpOutcome::TooManyParts);
        ++tid;
        if (!SendAll(fd, BuildSearchAllRequest(tid, limits.MaxAttributeBytes, continuation)))
            return Outcome(SdpOutcome::SendFailed, errno);
        const auto searchLeft =
            std::chrono::duration_cast<std::chrono::milliseconds>(searchEnd - Clock::now()).count();
        const ssize_t n = ReceivePacket(
            fd, buffer,
            static_cast<int>(std::clamp<int64_t>(searchLeft, 0, limits.RequestTimeoutMs)));
        if (n == -1) return Outcome(SdpOutcome::TimedOut);
        if (n == -2) return Outcome(SdpOutcome::Closed, errno);
        if (n == -3) return Outcome(SdpOutcome::TooLarge);
        if (n == 0) return Outcome(SdpOutcome::Closed);

        const SdpResponsePart r = DecodeSearchAttributeResponse(
            ByteView(buffer.data(), static_cast<size_t>(n)), tid, limits.MaxAttributeBytes);
        if (r.Fault == SdpFault::ErrorResponse) {
            SdpSearchResult e = Outcome(SdpOutcome::Refused);
            e.ErrorCode = r.ErrorCode;
            return e;
        }
        if (r.Fault != SdpFault::None) {
            SdpSearchResult e = Outcome(SdpOutcome::Malformed);
            e.Fault = r.Fault;
            e.Seen = r.Seen;
            return e;
        }
        if (r.Attributes.size() > limits.MaxResponseBytes - lists.size())
            return Outcome(SdpOutcome::TooLarge);
        lists.insert(lists.end(), r.Attributes.begin(), r.Attributes.end());
        if (r.Continuation.empty()) break;
        continuation.assign(r.Continuation.begin(), r.Continuation.end());
    }

    const SdpRecordList split = SplitAttributeLists(lists);
    if (split.Fault != SdpFault::None) {
        SdpSearchResult e = Outcome(SdpOutcome::Malformed);
        e.Fault = split.Fault;
        e.Seen = split.At;
        return e;
    }
    SdpSearchResult done;
    for (const ByteView record : split.Records)
        done.Records.emplace_back(record.begin(), record.end());
    return done;
}

SdpSearchResult SearchDevice(SocketFactory& factory, const BdAddr& device,
                             const SdpLimits& limits) {
    const int fd = factory.ConnectL2cap(device, kSdpPsm);
    if (fd < 0) return Outcome(SdpOutcome::ConnectFailed, errno);
    SdpSearchResult r;
    if (const int error = WaitConnected(fd, limits.ConnectTimeoutMs))
        r = Outcome(SdpOutcome::ConnectFailed, error);
    else
        r = SearchAllRecords(fd, limits);
    ::close(fd);
    return r;
}

std::string DescribeSdpResult(const SdpSearchResult& r) {
    switch (r.Outcome) {
    case SdpOutcome::Done:
        return std::to_string(r.Records.size()) + " records";
    case SdpOutcome::ConnectFailed:
        return "connect failed, errno " + std::to_string(r.Error);
    case SdpOutcome::SendFailed:
        return "send failed, errno " + std::to_string(r.Error);
    case SdpOutcome::TimedOut:
        return "no answer in time";
    case SdpOutcome::Closed:
        return "link closed before the answer";
    case SdpOutcome::Malformed:
        return "malformed response, fault " + std::to_string(static_cast<int>(r.Fault)) + " at " +
               std::to_string(r.Seen);
    case SdpOutcome::Refused:
        return "error response " + std::to_string(r.ErrorCode);
    case SdpOutcome::TooLarge:
        return "response above the size cap";
    case SdpOutcome::TooManyParts:
        return "response in too many parts";
    }
    return "";
}

} // namespace tumoli::bluez
