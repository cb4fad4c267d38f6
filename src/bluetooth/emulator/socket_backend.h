#pragma once
// The real sockets behind the emulated socket stack, in C library terms
// (errno values), so that the Winsock side never includes a system socket
// header: its entry points carry the C library's socket names and must not
// meet their declarations. Results below 0 are -errno.

#include <cstddef>
#include <cstdint>

namespace tumoli::emulator::backend {

// One non-blocking send (never raising SIGPIPE) or receive; a receive of 0
// is the end of the stream.
int64_t SendSome(int fd, const void* data, size_t size);
int64_t ReceiveSome(int fd, void* data, size_t size, bool peek);

// Waits until the socket can take bytes (write) or has input: 1 ready,
// 0 time-out, -errno. timeoutMs -1 waits forever.
int WaitReady(int fd, bool write, int timeoutMs);

// What the socket's input holds now, without taking any of it.
struct Input {
    bool Data = false;  // bytes wait to be read
    bool Ended = false; // the peer has ended its side
    int Error = 0;      // errno of a broken connection
};
Input LookAtInput(int fd);

// A connected pair of stream sockets, close-on-exec: false when none can
// be made.
bool StreamPair(int fds[2]);
// Ends both directions (a thread waiting on the socket wakes up); bytes
// already sent still reach the peer.
void EndBoth(int fd);

} // namespace tumoli::emulator::backend
