/*
 * Builds each Winsock event from an epoll descriptor, which serves as the event's handle. The
 * descriptor holds an eventfd counter as its flag, plus any sockets added by Watch. It polls
 * readable while the counter is nonzero or a watched socket has a ready event. WaitForEvents polls
 * such handles within one deadline, waiting for any one of them or for all at once.
 */
#include "bluetooth/bluez/winsock_event.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace tumoli::bluez {
namespace {

// Handle 0 would read as no event, so a descriptor that came out as 0 is moved to the lowest free
// number from 1 up and 0 is closed; a failed move gives -1, which makes Create fail.
int NotZero(int fd) {
    if (fd != 0) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
    ::close(fd);
    return moved;
}

} // namespace

std::unique_ptr<WinsockEvent> WinsockEvent::Create() {
    const int epoll = NotZero(::epoll_create1(EPOLL_CLOEXEC));
    const int flag = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = flag;
    if (epoll < 0 || flag < 0 || ::epoll_ctl(epoll, EPOLL_CTL_ADD, flag, &e) != 0) {
        if (epoll >= 0) ::close(epoll);
        if (flag >= 0) ::close(flag);
        return nullptr;
    }
    return std::unique_ptr<WinsockEvent>(new WinsockEvent(epoll, flag));
}

WinsockEvent::~WinsockEvent() {
    ::close(epoll_);
    ::close(flag_);
}

void WinsockEvent::Set() {
    const uint64_t one = 1;
    if (::write(flag_, &one, sizeof one) < 0) {
        // At its limit the flag is set all the same.
    }
}

void WinsockEvent::Reset() {
    uint64_t count;
    // Without EFD_SEMAPHORE one read takes the whole count to zero, so several Sets are undone by
    // one Reset.
    if (::read(flag_, &count, sizeof count) < 0) {
        // Not set: nothing to take.
    }
}

void WinsockEvent::Watch(int fd, unsigned events) {
    epoll_event e{};
    e.events = events;
    e.data.fd = fd;
    // Modifies first and adds only when the socket is not yet in the set, so a repeat call
    // replaces the events instead of failing.
    if (::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &e) != 0 && errno == ENOENT)
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e);
}

void WinsockEvent::Unwatch(int fd) {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
}

int WaitForEvents(const int* handles, int count, bool all, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    std::vector<pollfd> fds(static_cast<size_t>(count));
    for (;;) {
        for (int i = 0; i < count; ++i)
            fds[static_cast<size_t>(i)] = {handles[i], POLLIN, 0};
        int wait = -1;
        if (timeoutMs >= 0)
            wait = static_cast<int>(std::max<int64_t>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                       .count()));
        // With all, every event must be seen set at one look; until then
        // wake at each change and look again.
        const int r = ::poll(fds.data(), fds.size(), wait);
        if (r < 0 && errno != EINTR) return -2;
        int set = 0, first = -1;
        for (int i = 0; i < count; ++i) {
            const short got = fds[static_cast<size_t>(i)].revents;
            // A closed or failing handle ends the wait at once, whatever the mode.
            if (got & (POLLNVAL | POLLERR)) return -2;
            if (got & POLLIN) {
                ++set;
                if (first < 0) first = i;
            }
        }
        if (!all && first >= 0) return first;
        if (all && set == count) return 0;
        // Checked after the look, so a time-out of 0 still looks once.
        if (timeoutMs >= 0 && Clock::now() >= deadline) return -1;
        if (all && set > 0) {
            // Some set, not all: wait for the rest only, without spinning.
            std::vector<pollfd> rest;
            // With three handles of which 0 and 2 are set, only 1 is polled; when it wakes, the
            // outer loop looks at all three again, since 0 or 2 may have been reset meanwhile.
            for (int i = 0; i < count; ++i)
                if (!(fds[static_cast<size_t>(i)].revents & POLLIN))
                    rest.push_back({handles[i], POLLIN, 0});
            int left = -1;
            if (timeoutMs >= 0)
                left = static_cast<int>(std::max<int64_t>(
                    0,
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                        .count()));
            if (::poll(rest.data(), rest.size(), left) < 0 && errno != EINTR) return -2;
        }
    }
}

} // namespace tumoli::bluez
