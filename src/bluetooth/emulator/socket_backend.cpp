/*
 * Makes a connected pair of close-on-exec Unix stream sockets through socketpair.
 */
#include "bluetooth/emulator/socket_backend.h"

#include <sys/socket.h>

namespace tumoli::emulator::backend {

bool StreamPair(int fds[2]) {
    return ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0;
}

} // namespace tumoli::emulator::backend
