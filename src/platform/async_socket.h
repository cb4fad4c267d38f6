#pragma once
// TCP sockets whose events reach a window as messages: wParam is the socket,
// the low word of lParam the event, the high word the error number.
//
// Read is re-armed by each receive, so at most one read notification is
// pending. Close is reported only once every byte the peer sent has been read
// and every read notification before it handled: nothing is lost behind it.

#include "platform/win_types.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
// A receive that moves up to `length` bytes into a pipe (splice(2)) instead
// of this process's memory; otherwise exactly SockRecv: the same re-arming,
// the same results. An error such as EINVAL (10022) tells the caller the
// pipe or socket cannot splice.
int SockReceiveToPipe(SOCKET s, int pipeWrite, int length);
// Posts the read notification for bytes a layer above the socket took from
// it but has not handed on yet (a TLS channel's buffer): no readiness of the
// socket would announce them. Nothing when a read notification is already on
// its way or the close was reported. Returns 0 or SOCKET_ERROR.
int SockPostRead(SOCKET s);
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

// ---- either family: IPv4 and IPv6 side by side

enum class AddressFamily { V4, V6 };

// An IPv4 or IPv6 address with a port. IPv4 uses the first four bytes, in
// network order, as IPv6 uses all sixteen.
struct NetAddress {
    AddressFamily Family = AddressFamily::V4;
    std::array<uint8_t, 16> Bytes{};
    uint16_t Port = 0;
    uint32_t ScopeId = 0; // the interface of an IPv6 link-local address
};

// The same host: family and address bytes (the port is not compared).
bool SameHost(const NetAddress& a, const NetAddress& b);
// "192.0.2.1" or "2001:db8::1", without brackets or port.
std::string AddressText(const NetAddress& a);
// A dotted IPv4 address or an IPv6 address in text; nothing for a name.
std::optional<NetAddress> ParseNetAddress(const std::string& text);

// A blocking stream socket of the family; AsyncSelect makes it non-blocking.
// An IPv6 socket takes IPv6 only.
SOCKET SockCreateFor(AddressFamily family);
// As SockConnect, for an address of the socket's family.
int SockConnectTo(SOCKET s, const NetAddress& address);
int SockBindTo(SOCKET s, const NetAddress& address);
int SockLocalNetAddress(SOCKET s, NetAddress& address);
int SockPeerNetAddress(SOCKET s, NetAddress& address);

// Blocking name resolution for both families: every address of the name in
// the resolver's order (its preference, IPv6 usually first), each once, with
// `port`; or the error number (11001 unknown host ...). An address in text
// is taken as it is.
int ResolveHostAddresses(const std::string& name, uint16_t port, std::vector<NetAddress>& out);

} // namespace tumoli::platform
