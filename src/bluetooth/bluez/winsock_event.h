#pragma once
// A Winsock event of this stack: a descriptor that polls readable while the
// event is set by hand (a flag of its own, like a manual-reset event) or a
// socket selected for it has something to report. A thread waits for it
// with poll beside its message loop; the program never reads or closes it.

#include <memory>

namespace tumoli::bluez {

class WinsockEvent {
public:
    // Nothing when no descriptor can be made.
    static std::unique_ptr<WinsockEvent> Create();
    ~WinsockEvent();
    WinsockEvent(const WinsockEvent&) = delete;
    WinsockEvent& operator=(const WinsockEvent&) = delete;

    // Never 0, which would read as no event.
    int Handle() const { return epoll_; }
    void Set();
    void Reset();
    // Watches a socket for these poll events (EPOLLIN, EPOLLOUT, EPOLLRDHUP),
    // replacing what was watched; errors and hang-ups are always reported.
    void Watch(int fd, unsigned events);
    void Unwatch(int fd);

private:
    WinsockEvent(int epoll, int flag) : epoll_(epoll), flag_(flag) {}
    int epoll_;
    int flag_;
};

// Waits for events by handle: the index of the first one set (with all:
// 0 once all are), -1 on time-out, -2 on failure; timeoutMs -1 waits on.
int WaitForEvents(const int* handles, int count, bool all, int timeoutMs);

} // namespace tumoli::bluez
