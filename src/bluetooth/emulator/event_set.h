#pragma once
// The descriptor behind a Winsock event of the emulated socket stack: an
// epoll set holding a flag of its own (set and reset like a manual-reset
// event) and the sockets selected for the event. It polls readable while
// the flag is set or a watched socket has something to report, so a Windows
// event's "signalled" is one poll away for any waiting thread.

#include <memory>

namespace tumoli::emulator {

class EventSet {
public:
    // Nothing when the descriptors cannot be made.
    static std::unique_ptr<EventSet> Create();
    ~EventSet();
    EventSet(const EventSet&) = delete;
    EventSet& operator=(const EventSet&) = delete;

    // The descriptor to poll; never 0.
    int Handle() const { return epoll_; }
    void Set();
    void Reset();
    // Watches a socket for input (data, its end, an error) or, with
    // dataToo false, for its end and errors only.
    void Watch(int fd, bool dataToo);
    void Unwatch(int fd);

private:
    EventSet(int epoll, int flag) : epoll_(epoll), flag_(flag) {}
    int epoll_;
    int flag_;
};

// Waits for events by their handles: the index of the first signalled one
// (with all true: 0 once every one is), -1 on time-out, -2 on failure.
// timeoutMs -1 waits forever.
int WaitForEventHandles(const int* handles, int count, bool all, int timeoutMs);

} // namespace tumoli::emulator
