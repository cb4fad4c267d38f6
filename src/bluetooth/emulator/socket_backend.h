#pragma once
// The real sockets behind the emulated socket stack's links, in C library
// terms (errno values), so that the Winsock side never includes a system
// socket header: its entry points carry the C library's socket names and
// must not meet their declarations.

namespace tumoli::emulator::backend {

// A connected pair of stream sockets, close-on-exec: false when none can
// be made.
bool StreamPair(int fds[2]);

} // namespace tumoli::emulator::backend
