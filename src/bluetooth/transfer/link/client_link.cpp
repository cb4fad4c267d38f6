/*
 * Wraps a descriptor in non-blocking reads, writes and waits. The constructor sets O_NONBLOCK and
 * close-on-exec, so ReadSome and WriteSome return at once, and callers wait first with
 * WaitReadable or WaitWritable. Both waits share one poll helper, which can also watch a wake
 * descriptor. Each I/O call retries on EINTR, reports EAGAIN as nothing done, and maps other
 * failures to system error numbers.
 */
#include "bluetooth/transfer/link/client_link.h"

#include "bluetooth/transfer/link/client_errors.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tumoli::bluetooth {
namespace {

ClientLink::Wait Poll(int fd, short events, int timeoutMs, int wakeFd) {
    pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    // A negative wake descriptor is left out of the poll, so only the link is watched.
    const nfds_t count = wakeFd >= 0 ? 2 : 1;
    for (;;) {
        const int r = ::poll(fds, count, timeoutMs);
        if (r < 0 && errno == EINTR) continue;
        // A failing poll leaves the verdict to the read or write that follows.
        if (r < 0 || fds[0].revents != 0) return ClientLink::Wait::Ready;
        if (count == 2 && fds[1].revents != 0) return ClientLink::Wait::Woken;
        return ClientLink::Wait::TimedOut;
    }
}

} // namespace

ClientLink::ClientLink(int fd, Kind kind, std::string name)
    : fd_(fd), kind_(kind), name_(std::move(name)) {
    if (fd_ >= 0) {
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags >= 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
        ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
    }
}

ClientLink::~ClientLink() {
    CloseDescriptor();
}

void ClientLink::CloseDescriptor() {
    if (fd_ >= 0) ::close(fd_);
    // Set to -1 so the destructor's later call does not close the same number again.
    fd_ = -1;
}

ClientLink::ReadResult ClientLink::ReadSome(uint8_t* into, size_t max) {
    for (;;) {
        const ssize_t n = ::read(fd_, into, max);
        if (n > 0) return {static_cast<size_t>(n), false, 0};
        if (n == 0) return {0, true, kErrorConnectionReset}; // the other side closed
        if (errno == EINTR) continue;
        // EAGAIN gives the default result: zero bytes and not lost, meaning nothing waits now.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {};
        // EIO on a terminal is its hang-up.
        return {0, true, errno == EIO ? kErrorConnectionReset : OSErrorFromErrno(errno)};
    }
}

platform::WriteOutcome ClientLink::WriteSome(std::string_view bytes) {
    for (;;) {
        // A socket whose peer went away must not kill the program with SIGPIPE.
        const ssize_t n = kind_ == Kind::Socket
                              ? ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                              : ::write(fd_, bytes.data(), bytes.size());
        if (n >= 0) return {.written = static_cast<size_t>(n)};
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {.wouldBlock = true};
        return {.error = errno == EIO || errno == EPIPE ? kErrorConnectionReset
                                                        : OSErrorFromErrno(errno)};
    }
}

ClientLink::Wait ClientLink::WaitReadable(int timeoutMs, int wakeFd) const {
    return Poll(fd_, POLLIN, timeoutMs, wakeFd);
}

ClientLink::Wait ClientLink::WaitWritable(int timeoutMs, int wakeFd) const {
    return Poll(fd_, POLLOUT, timeoutMs, wakeFd);
}

} // namespace tumoli::bluetooth
