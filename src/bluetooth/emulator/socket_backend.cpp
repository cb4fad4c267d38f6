#include "bluetooth/emulator/socket_backend.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tumoli::emulator::backend {

int64_t SendSome(int fd, const void* data, size_t size) {
    ssize_t r;
    do {
        r = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (r < 0 && errno == EINTR);
    return r < 0 ? -errno : r;
}

int64_t ReceiveSome(int fd, void* data, size_t size, bool peek) {
    ssize_t r;
    do {
        r = ::recv(fd, data, size, MSG_DONTWAIT | (peek ? MSG_PEEK : 0));
    } while (r < 0 && errno == EINTR);
    return r < 0 ? -errno : r;
}

int WaitReady(int fd, bool write, int timeoutMs) {
    pollfd p{fd, static_cast<short>(write ? POLLOUT : POLLIN), 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r < 0 ? -errno : r > 0 ? 1 : 0;
}

Input LookAtInput(int fd) {
    Input in;
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) < 0) return in;
    in.Ended = p.revents & (POLLRDHUP | POLLHUP);
    char byte;
    const int64_t r = ReceiveSome(fd, &byte, 1, true);
    if (r > 0)
        in.Data = true;
    else if (r == 0)
        in.Ended = true;
    else if (r != -EAGAIN && r != -EWOULDBLOCK)
        in.Error = static_cast<int>(-r);
    return in;
}

bool StreamPair(int fds[2]) {
    return ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0;
}

void EndBoth(int fd) {
    ::shutdown(fd, SHUT_RDWR);
}

} // namespace tumoli::emulator::backend
