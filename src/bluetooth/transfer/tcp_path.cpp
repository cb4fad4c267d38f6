/*
 * Opens a TCP link for the client: resolves host and port, connects a non-blocking socket within
 * the client's connect time-out and hands the descriptor to a ClientLink named "host:port".
 */
#include "bluetooth/transfer/tcp_path.h"

#include "bluetooth/transfer/client_errors.h"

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
    // Release hands the descriptor on, so only the successful return keeps it open; every throw
    // closes it.
    int fd = -1;
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
    int Release() { return std::exchange(fd, -1); }
};

} // namespace

std::unique_ptr<ClientLink> TcpClientPaths::OpenLink(TBFCustomClient& client) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    // The port goes in as digits, so no service name is looked up.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host_.c_str(), std::to_string(port_).c_str(), &hints, &found) != 0 || !found)
        throw TBFOSError(11001); // WSAHOST_NOT_FOUND
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> list(found, ::freeaddrinfo);

    Socket s;
    // Only the first address found is tried.
    s.fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s.fd < 0) RaiseErrno(errno);
    const int one = 1;
    // Each packet leaves as one write and waits for its answer: never hold it back.
    ::setsockopt(s.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A non-blocking connect normally returns EINPROGRESS; poll then waits for writability,
    // restarting after a signal, and 0 from poll is the time-out.
    if (::connect(s.fd, found->ai_addr, found->ai_addrlen) != 0) {
        if (errno != EINPROGRESS) RaiseErrno(errno);
        pollfd p{s.fd, POLLOUT, 0};
        int r;
        do
            r = ::poll(&p, 1,
                       static_cast<int>(std::min<uint32_t>(client.ConnectTimeOut(), INT32_MAX)));
        while (r < 0 && errno == EINTR);
        if (r == 0) throw TBFOSError(kErrorTimedOut);
        // Once the socket is writable, SO_ERROR holds the connect's outcome, such as a refused
        // connection.
        int error = 0;
        socklen_t len = sizeof error;
        ::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &error, &len);
        if (error != 0) RaiseErrno(error);
    }
    return std::make_unique<ClientLink>(s.Release(), ClientLink::Kind::Socket,
                                        host_ + ":" + std::to_string(port_));
}

} // namespace tumoli::bluetooth
