#pragma once
// The links behind the emulated socket stack's Winsock sockets (the shared
// socket table keeps the Windows rules): a connect reaches the link's
// target after the world's connect time, on the world's completion thread
// for a selected socket; a link with a stall or drop fault goes through a
// bridge that plays it. Errors are Windows socket error numbers. No system
// socket header is included here: see socket_backend.h.

#include "bluetooth/emulator/guid_bytes.h"
#include "bluetooth/emulator/world.h"
#include "bluetooth/winsock/socket_table.h"

#include <cstdint>

namespace tumoli::emulator::winsock {

using namespace tumoli::winsock;
using Option = SocketOption;

SocketTable& Sockets();

// port: an RFCOMM channel, or kBtPortAny / 0 to take the channel of the
// device's service of that class. WSAEWOULDBLOCK when the outcome will
// follow as FD_CONNECT.
int32_t Connect(uint64_t handle, const TBFAddress& device, uint32_t port,
                const UuidBytes& serviceClass);
// Closes the socket and drops a connect still to come.
int32_t CloseSocket(uint64_t handle);

} // namespace tumoli::emulator::winsock
