#pragma once
// Milliseconds since an arbitrary start, never going backwards.

#include <chrono>
#include <cstdint>

namespace tumoli::platform {

inline uint64_t TickCount64() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// The 32-bit tick count that wraps after about 49.7 days, as activity stamps use.
inline uint32_t TickCount() {
    return static_cast<uint32_t>(TickCount64());
}

} // namespace tumoli::platform
