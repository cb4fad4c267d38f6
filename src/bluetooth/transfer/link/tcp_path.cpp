#include "bluetooth/transfer/link/tcp_path.h"

#include "bluetooth/transfer/link/client_errors.h"
#include "platform/monotonic_clock.h"

#include <algorithm>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace tumoli::bluetooth {
namespace {

// A socket closed on every way out unless released.
struct Socket {
    int fd = -1;
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
    int Release() { return std::exchange(fd, -1); }
};

// Waits for a non-blocking connect until the deadline. False with the
// socket's error in `error` when this address refused; a time-out or a
// failing poll ends the whole connect.
bool WaitConnected(int fd, uint64_t deadline, int& error) {
    pollfd p{fd, POLLOUT, 0};
    int r;
    do {
        const uint64_t now = platform::TickCount64();
        const uint64_t left = deadline > now ? deadline - now : 0;
        r = ::poll(&p, 1, static_cast<int>(std::min<uint64_t>(left, INT32_MAX)));
    } while (r < 0 && errno == EINTR);
    if (r < 0) RaiseErrno(errno);
    if (r == 0) throw TBFOSError(kErrorTimedOut);
    int soError = 0;
    socklen_t len = sizeof soError;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) soError = errno;
    if (soError == 0) return true;
    error = soError;
    return false;
}

} // namespace

std::unique_ptr<ClientLink> TcpClientPaths::OpenLink(TBFCustomClient& client) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host_.c_str(), std::to_string(port_).c_str(), &hints, &found) != 0 || !found)
        throw TBFOSError(11001); // WSAHOST_NOT_FOUND
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> list(found, ::freeaddrinfo);

    // One deadline for all addresses: a host with many must not multiply the wait.
    const uint64_t deadline = platform::TickCount64() + client.ConnectTimeOut();
    int lastError = ECONNREFUSED;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        Socket s;
        s.fd = ::socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (s.fd < 0) {
            lastError = errno;
            continue;
        }
        const int one = 1;
        // Each packet leaves as one write and waits for its answer: never hold it back.
        ::setsockopt(s.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(s.fd, a->ai_addr, a->ai_addrlen) != 0) {
            if (errno != EINPROGRESS) {
                lastError = errno;
                continue;
            }
            if (!WaitConnected(s.fd, deadline, lastError)) continue;
        }
        return std::make_unique<ClientLink>(s.Release(), ClientLink::Kind::Socket,
                                            host_ + ":" + std::to_string(port_));
    }
    RaiseErrno(lastError);
}

} // namespace tumoli::bluetooth
