/*
 * Implements a Windows-style event as a mutex-guarded flag mirrored by an eventfd counter. The
 * counter is 1 exactly while the flag is set, so polling Fd() reports readable only then. Wait
 * repeatedly tries TryConsume and otherwise polls the descriptor for the remaining time. With
 * auto-reset, only one waiter's TryConsume wins; the others go back to polling.
 */
#include "platform/waitable_event.h"

#include "platform/monotonic_clock.h"

#include <cstdint>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tumoli::platform {

WaitableEvent::WaitableEvent(bool manualReset, bool initiallySet)
    : manualReset_(manualReset), fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0) throw std::runtime_error("eventfd failed");
    if (initiallySet) Set();
}

WaitableEvent::~WaitableEvent() {
    ::close(fd_);
}

void WaitableEvent::Set() {
    std::lock_guard lock(mutex_);
    // Writing only on the change to set keeps the counter at 1, so a single read clears it.
    if (set_) return;
    set_ = true;
    const uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(fd_, &one, sizeof one);
}

void WaitableEvent::Reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
    uint64_t v;
    [[maybe_unused]] const auto n = ::read(fd_, &v, sizeof v);
}

bool WaitableEvent::TryConsume() {
    std::lock_guard lock(mutex_);
    if (!set_) return false;
    // A manual-reset event stays set and readable, which releases every waiter.
    if (!manualReset_) {
        set_ = false;
        uint64_t v;
        [[maybe_unused]] const auto n = ::read(fd_, &v, sizeof v);
    }
    return true;
}

bool WaitableEvent::Wait(int timeoutMs) {
    const uint64_t start = TickCount64();
    for (;;) {
        // Checked again after each wake-up, because another waiter may have consumed an auto-reset
        // event first.
        if (TryConsume()) return true;
        int wait = -1;
        if (timeoutMs >= 0) {
            const uint64_t spent = TickCount64() - start;
            if (spent >= static_cast<uint64_t>(timeoutMs)) return false;
            // Example: with timeoutMs 100 and 30 ms already spent, the poll waits 70 ms.
            wait = static_cast<int>(static_cast<uint64_t>(timeoutMs) - spent);
        }
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, wait);
    }
}

} // namespace tumoli::platform
