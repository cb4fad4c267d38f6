#pragma once
// Runs the calling thread's message loop until a condition holds, with a
// time-out: tests wait through the loop, never in a busy loop.

#include "platform/message_loop.h"
#include "platform/monotonic_clock.h"
#include "platform/waitable_event.h"

#include <cstdint>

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

} // namespace tumoli::test
