#pragma once
// Whether a server listens on a loopback port of this computer: one
// connect, closed again at once. Any thread.

#include <chrono>
#include <cstdint>

namespace tumoli::platform {

// True when 127.0.0.1:`port` takes a connection within `limit` (a refused
// connect answers at once on loopback; the limit bounds a stuck one).
bool LoopbackPortAnswers(uint16_t port, std::chrono::milliseconds limit);

} // namespace tumoli::platform
