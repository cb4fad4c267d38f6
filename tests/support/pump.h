#pragma once
// Runs the calling thread's message loop until a condition holds, with a
// time-out: tests wait through the loop, never in a busy loop.

#include "platform/message_loop.h"
#include "platform/monotonic_clock.h"
#include "platform/waitable_event.h"

#include <cstdint>
#include <poll.h>

namespace tumoli::test {

template <class Done> bool PumpUntil(Done done, int timeoutMs = 10000) {
    platform::WaitableEvent never;
    const uint64_t end = platform::TickCount64() + static_cast<uint64_t>(timeoutMs);
    while (!done()) {
        if (platform::TickCount64() >= end) return false;
        platform::MessageLoop::Current().WaitPumping(never, 5);
    }
    return true;
}

// Blocks, handling nothing, until the calling thread's loop has work queued
// (a message another thread sent or posted). Handle what is pending before
// the other thread starts, so an old wake-up does not count. False on time-out.
inline bool WaitForQueuedWork(int timeoutMs = 10000) {
    auto& loop = platform::MessageLoop::Current();
    const uint64_t end = platform::TickCount64() + static_cast<uint64_t>(timeoutMs);
    while (loop.NextTimeoutMs() != 0) {
        const uint64_t now = platform::TickCount64();
        if (now >= end) return false;
        pollfd ready{loop.PollFd(), POLLIN, 0};
        ::poll(&ready, 1, static_cast<int>(end - now));
    }
    return true;
}

} // namespace tumoli::test
