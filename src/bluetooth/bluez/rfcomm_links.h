#pragma once
// The links behind the BlueZ stack's Winsock sockets: RFCOMM stream sockets
// from the socket factory (the kernel's, or a test's socketpairs), handed
// to the shared socket table while their connect is under way.

#include "bluetooth/bluez/bd_address.h"

#include <cstdint>

namespace tumoli::bluez {

// How long a connect on a socket not selected for events may block.
inline constexpr int kBlockingConnectMs = 30000;

// 0 when Bluetooth sockets can be made here, else a Windows error number.
int32_t ProbeSockets();

// Connects the table's socket to the device's RFCOMM channel (1..30; any
// other port is refused as the peer would refuse it: 10061). Non-blocking
// once the socket is selected for events (WSAEWOULDBLOCK, then FD_CONNECT).
int32_t ConnectRfcomm(uint64_t handle, const TBFAddress& device, uint32_t port);

} // namespace tumoli::bluez
