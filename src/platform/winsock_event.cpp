/*
 * Builds WinsockEvent on an epoll descriptor that has the event's own eventfd flag registered,
 * along with the sockets Watch adds. The epoll descriptor polls readable whenever any registered
 * entry is ready, so waiting on Handle() covers both the flag and the sockets. WaitForEvents polls
 * several such handles and returns when the first is ready, or, with all, only once a check of
 * every handle finds each one readable at the same moment.
 */
#include "platform/winsock_event.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace tumoli::platform {
namespace {

// Handle 0 would read as "no event".
int AboveZero(int fd) {
    // F_DUPFD_CLOEXEC returns the lowest free descriptor from 3 up. Descriptor 0 is closed either
    // way; a failed dup returns -1, which Create treats as failure.
    if (fd != 0) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

} // namespace

std::unique_ptr<WinsockEvent> WinsockEvent::Create() {
    const int epoll = AboveZero(::epoll_create1(EPOLL_CLOEXEC));
    const int flag = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = flag;
    // epoll < 0 also catches a failed move in AboveZero. Whichever descriptor was made is closed,
    // so none leaks.
    if (epoll < 0 || flag < 0 || ::epoll_ctl(epoll, EPOLL_CTL_ADD, flag, &e) != 0) {
        if (epoll >= 0) ::close(epoll);
        if (flag >= 0) ::close(flag);
        return nullptr;
    }
    // The constructor is private, which is why new is used here.
    return std::unique_ptr<WinsockEvent>(new WinsockEvent(epoll, flag));
}

WinsockEvent::~WinsockEvent() {
    ::close(epoll_);
    ::close(flag_);
}

void WinsockEvent::Set() {
    const uint64_t one = 1;
    if (::write(flag_, &one, sizeof one) < 0) {
        // Counted to the limit: it is set all the same.
    }
}

void WinsockEvent::Reset() {
    uint64_t count;
    // A non-semaphore eventfd read returns and zeroes the whole count, so one Reset undoes any
    // number of Sets.
    if (::read(flag_, &count, sizeof count) < 0) {
        // Not set: nothing to reset.
    }
}

void WinsockEvent::Watch(int fd, unsigned watching) {
    epoll_event e{};
    // Example: kData | kEnd gives EPOLLIN | EPOLLRDHUP. epoll reports EPOLLERR and EPOLLHUP
    // without being asked.
    e.events = (watching & kData ? uint32_t{EPOLLIN} : 0) |
               (watching & kEnd ? uint32_t{EPOLLRDHUP} : 0) |
               (watching & kWritable ? uint32_t{EPOLLOUT} : 0);
    e.data.fd = fd;
    // MOD comes first so that watching again replaces the old mask; ENOENT means the socket is not
    // in the set yet, so it is added.
    if (::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &e) != 0 && errno == ENOENT)
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e);
}

void WinsockEvent::Unwatch(int fd) {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
}

int WaitForEvents(const int* handles, int count, bool all, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    // A negative timeout makes the deadline meaningless, since wait then stays -1.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    std::vector<pollfd> fds(static_cast<size_t>(count));
    std::vector<bool> ready(static_cast<size_t>(count), false);
    while (true) {
        // With all, wait only for those not seen signalled yet, then look
        // at every one again: an event may have been reset meanwhile.
        nfds_t n = 0;
        // Maps each poll slot back to the caller's index; fds is sized for count, but only its
        // first n entries are polled.
        std::vector<int> which;
        for (int i = 0; i < count; ++i)
            if (!all || !ready[static_cast<size_t>(i)]) {
                fds[n++] = {handles[i], POLLIN, 0};
                which.push_back(i);
            }
        int wait = -1;
        if (timeoutMs >= 0)
            wait = static_cast<int>(std::max<int64_t>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                       .count()));
        const int r = ::poll(fds.data(), n, wait);
        if (r < 0 && errno != EINTR) return -2;
        for (nfds_t k = 0; k < n; ++k) {
            // One invalid or failed handle fails the whole wait.
            if (fds[k].revents & (POLLNVAL | POLLERR)) return -2;
            if (fds[k].revents & POLLIN) {
                // When several are ready, the lowest caller index among them wins.
                if (!all) return which[k];
                ready[static_cast<size_t>(which[k])] = true;
            }
        }
        if (all) {
            // The ready flags are rebuilt from a zero-timeout poll of every handle. Example:
            // handle 0 fires and later handle 1 does; if 0 was reset in between, ready[0] turns
            // false and the wait goes on for it.
            std::vector<pollfd> every(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i)
                every[static_cast<size_t>(i)] = {handles[i], POLLIN, 0};
            if (::poll(every.data(), every.size(), 0) < 0) return -2;
            bool each = true;
            for (int i = 0; i < count; ++i) {
                ready[static_cast<size_t>(i)] = every[static_cast<size_t>(i)].revents & POLLIN;
                each = each && ready[static_cast<size_t>(i)];
            }
            if (each) return 0;
        }
        // r of 0 means poll ran out its time; the deadline check below covers rounds that woke
        // early, whether from EINTR or from an incomplete all.
        if (r == 0 && timeoutMs >= 0) return -1;
        if (timeoutMs >= 0 && Clock::now() >= deadline) return -1;
    }
}

} // namespace tumoli::platform
