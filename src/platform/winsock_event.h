#pragma once
// The descriptor behind a Winsock event of a socket stack library (the
// emulated one, the one over BlueZ): an epoll set holding a flag of its own
// (set and reset like a manual-reset event) and the sockets selected for
// the event. It polls readable while the flag is set or a watched socket
// has something to report, so a Windows event's "signalled" is one poll
// away for any waiting thread.

#include <memory>

namespace tumoli::platform {

class WinsockEvent {
public:
    // Nothing when the descriptors cannot be made.
    static std::unique_ptr<WinsockEvent> Create();
    ~WinsockEvent();
    WinsockEvent(const WinsockEvent&) = delete;
    WinsockEvent& operator=(const WinsockEvent&) = delete;

    // The descriptor to poll; never 0.
    int Handle() const { return epoll_; }
    void Set();
    void Reset();
    // What a watched socket reports; errors and hang-ups always.
    enum Watching : unsigned { kData = 1, kEnd = 2, kWritable = 4 };
    // Watches a socket for these (kData | kEnd ...), replacing what was
    // watched before.
    void Watch(int fd, unsigned watching);
    void Unwatch(int fd);

private:
    WinsockEvent(int epoll, int flag) : epoll_(epoll), flag_(flag) {}
    int epoll_;
    int flag_;
};

// Waits for events by their handles: the index of the first signalled one
// (with all true: 0 once every one is), -1 on time-out, -2 on failure.
// timeoutMs -1 waits forever.
int WaitForEvents(const int* handles, int count, bool all, int timeoutMs);

} // namespace tumoli::platform
