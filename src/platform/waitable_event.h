#pragma once
// An event a thread can wait for, alone or while its message loop keeps
// running (MessageLoop::WaitPumping). Backed by an eventfd so that a loop can
// wait for it and for its sockets in one poll.

#include <mutex>

namespace tumoli::platform {

class WaitableEvent {
public:
    // An auto-reset event is cleared again by the wait that sees it set.
    explicit WaitableEvent(bool manualReset = false, bool initiallySet = false);
    ~WaitableEvent();
    WaitableEvent(const WaitableEvent&) = delete;
    WaitableEvent& operator=(const WaitableEvent&) = delete;

    void Set();
    void Reset();
    // True when set (and, for auto-reset, clears it).
    bool TryConsume();
    // Blocks without running messages; false on time-out. -1 waits forever.
    bool Wait(int timeoutMs);
    int Fd() const { return fd_; }

private:
    const bool manualReset_;
    bool set_ = false;
    int fd_;
    std::mutex mutex_;
};

} // namespace tumoli::platform
