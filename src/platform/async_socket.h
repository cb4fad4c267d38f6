#pragma once
// TCP sockets whose events reach a window as messages: wParam is the socket,
// the low word of lParam the event, the high word the error number.
//
// Read is re-armed by each receive, so at most one read notification is
// pending. Close is reported only once every byte the peer sent has been read
// and every read notification before it handled: nothing is lost behind it.

#include "platform/win_types.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tumoli::platform {

using SOCKET = int;
inline constexpr SOCKET INVALID_SOCKET = -1;
inline constexpr int SOCKET_ERROR = -1;

inline constexpr long FD_READ = 1;
inline constexpr long FD_WRITE = 2;
inline constexpr long FD_ACCEPT = 8;
inline constexpr long FD_CONNECT = 16;
inline constexpr long FD_CLOSE = 32;

// IPv4 addresses are held in host byte order.
using Ipv4 = uint32_t;

// The error number of the calling thread's last failed call.
int SockLastError();

// A blocking stream socket; AsyncSelect makes it non-blocking.
SOCKET SockCreate();
// Sends `msg` to the window for the chosen events; 0 switches them off (the
// socket stays non-blocking). Returns 0 or SOCKET_ERROR.
int SockAsyncSelect(SOCKET s, HWND hwnd, UINT msg, long events);
// On a non-blocking socket always "would block" (10035): success or failure
// then arrives as the connect event.
int SockConnect(SOCKET s, Ipv4 address, uint16_t port);
int SockRecv(SOCKET s, void* buffer, int length);
int SockSend(SOCKET s, const void* data, int length);
int SockBind(SOCKET s, Ipv4 address, uint16_t port);
int SockListen(SOCKET s, int backlog);
SOCKET SockAccept(SOCKET s);
int SockLocalAddress(SOCKET s, Ipv4& address, uint16_t& port);
int SockPeerAddress(SOCKET s, Ipv4& address, uint16_t& port);
// Linger on with time 0: the close resets the connection at once.
int SockSetAbortiveClose(SOCKET s);
int SockClose(SOCKET s);

// Blocking name resolution; a dotted address is taken as it is. The first
// IPv4 address, or the error number (11001 unknown host ...).
int ResolveHost(const std::string& name, Ipv4& address);
std::optional<Ipv4> ParseDottedAddress(const std::string& text);
std::string DottedAddress(Ipv4 address);

} // namespace tumoli::platform
