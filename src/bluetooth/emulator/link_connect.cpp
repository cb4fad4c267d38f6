/*
 * Opens the real stream socket behind a link. ConnectLinkTarget builds a Unix, IPv6 or IPv4
 * address from the target and connects; a send time-out is the only bound on that wait. It then
 * clears the time-out and, for TCP, turns Nagle's delay off. OpenLink first applies the link's
 * connect delay and its refuse fault, then connects. SetNonBlocking switches a descriptor over for
 * callers that poll.
 */
#include "bluetooth/emulator/link_connect.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace tumoli::emulator {
namespace {

// A loopback peer answers at once or refuses; a listener whose queue is
// full is the only thing that can hold a connect up.
constexpr int kConnectLimitSeconds = 5;

} // namespace

int ConnectLinkTarget(const LinkTarget& target) {
    sockaddr_storage address{};
    socklen_t length = 0;
    int family;
    if (target.Family == LinkTarget::Kind::Unix) {
        auto* sun = reinterpret_cast<sockaddr_un*>(&address);
        family = sun->sun_family = AF_UNIX;
        // The path must be shorter than sun_path because the copy below also takes the terminating
        // NUL.
        if (target.Path.size() >= sizeof sun->sun_path) return errno = ENAMETOOLONG, -1;
        std::memcpy(sun->sun_path, target.Path.c_str(), target.Path.size() + 1);
        length = sizeof *sun;
    } else if (target.Host.find(':') != std::string::npos) {
        auto* sin6 = reinterpret_cast<sockaddr_in6*>(&address);
        family = sin6->sin6_family = AF_INET6;
        sin6->sin6_port = htons(target.Port);
        if (::inet_pton(AF_INET6, target.Host.c_str(), &sin6->sin6_addr) != 1)
            return errno = EINVAL, -1;
        length = sizeof *sin6;
    } else {
        auto* sin = reinterpret_cast<sockaddr_in*>(&address);
        family = sin->sin_family = AF_INET;
        sin->sin_port = htons(target.Port);
        if (::inet_pton(AF_INET, target.Host.c_str(), &sin->sin_addr) != 1)
            return errno = EINVAL, -1;
        length = sizeof *sin;
    }
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // A send time-out bounds a blocking connect too.
    const timeval limit{kConnectLimitSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    int r;
    do {
        r = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        // A connect cut off by the send time-out reports EINPROGRESS or EAGAIN, and is reported as
        // ETIMEDOUT; errno is saved first because close can change it.
        const int e = errno == EINPROGRESS || errno == EAGAIN ? ETIMEDOUT : errno;
        ::close(fd);
        return errno = e, -1;
    }
    // Later writes on the socket block without limit again.
    const timeval none{0, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
    if (family != AF_UNIX) {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return fd;
}

int OpenLink(const Link& link, bool wait) {
    if (wait && link.ConnectMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(link.ConnectMs));
    // The refuse fault is checked after the wait, so a refused connect still takes the link's
    // connect time.
    if (!link.Target || link.Fault.What == LinkFault::Kind::Refuse) return errno = ECONNREFUSED, -1;
    return ConnectLinkTarget(*link.Target);
}

bool SetNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

} // namespace tumoli::emulator
