// The Winsock entry points of the Microsoft stack over BlueZ: "ws2_32.so".
// These names (socket, connect, send ...) are the C library's too, so this
// file includes no system socket header, speaks only the Windows numbers
// (address family 32, level 0xFFFF, FD_* events), and the library is only
// ever opened with dlopen, its symbols kept local: it must never stand in
// for the C library in a program.
//
// Device lookups are BlueZ inquiries, service lookups our SDP client's raw
// records, sockets the shared Winsock table's over RFCOMM links
// (rfcomm_links.h); the numbers are translated here.

#include "bluetooth/bluez/rfcomm_links.h"
#include "bluetooth/bluez/service_lookup.h"
#include "bluetooth/stack/stack_entry_points.h"
#include "bluetooth/winsock/socket_table.h"
#include "bluetooth/winsock/winsock_calls.h"
#include "platform/socket_errors.h"

#include <cstring>
#include <memory>

using namespace tumoli::bluez;
using namespace tumoli::platform; // the WSAE* numbers
using namespace tumoli::winsock;

extern "C" int32_t WSAStartup(uint16_t version, uint8_t* data);

namespace {

// Looked at when the library starts (a program linked with it) and again
// when Winsock is started (a library opened with RTLD_GLOBAL joins the
// program's names only after it started).
__attribute__((constructor)) void CheckLoadingAtStart() {
    RefuseGlobalLoading(reinterpret_cast<const void*>(&WSAStartup));
}

} // namespace

extern "C" {

int32_t WSAStartup(uint16_t version, uint8_t* data) {
    RefuseGlobalLoading(reinterpret_cast<const void*>(&WSAStartup));
    return Startup(version, data);
}

// The last clean-up closes every socket still open, as Windows does.
int32_t WSACleanup() {
    return Cleanup();
}

// RFCOMM stream sockets only; IrDA (26) does not exist on this system.
ws::SOCKET socket(int32_t family, int32_t type, int32_t protocol) {
    if (!Started()) return FailSocket(kNotInitialised);
    if (family != ws::kAfBth) return FailSocket(WSAEAFNOSUPPORT);
    if (type != ws::kSockStream) return FailSocket(kSocketTypeNotSupported);
    if (protocol != ws::kBthProtoRfcomm) return FailSocket(WSAEPROTONOSUPPORT);
    if (const int32_t e = ProbeSockets()) return FailSocket(e);
    uint64_t handle = 0;
    if (const int32_t e = SocketTable::Get().Open(handle)) return FailSocket(e);
    return handle;
}

int32_t closesocket(ws::SOCKET s) {
    return CloseSocket(s);
}

int32_t setsockopt(ws::SOCKET s, int32_t level, int32_t name, const char* value, int32_t length) {
    return SetSockOpt(s, level, name, value, length);
}

int32_t getsockopt(ws::SOCKET s, int32_t level, int32_t name, char* value, int32_t* length) {
    return GetSockOpt(s, level, name, value, length);
}

// Connects to the device and channel of a Bluetooth socket address:
// non-blocking once the socket is selected for events (WSAEWOULDBLOCK, then
// FD_CONNECT), blocking otherwise.
int32_t connect(ws::SOCKET s, const void* address, int32_t length) {
    if (!address || length < static_cast<int32_t>(sizeof(ws::SockAddrBth))) return Fail(WSAEFAULT);
    ws::SockAddrBth sa;
    std::memcpy(&sa, address, sizeof sa);
    if (sa.Family != ws::kAfBth) return Fail(WSAEAFNOSUPPORT);
    return Outcome(ConnectRfcomm(s, AddressFromValue(sa.Address), sa.Port));
}

int32_t recv(ws::SOCKET s, char* data, int32_t length, int32_t flags) {
    return Recv(s, data, length, flags);
}

int32_t send(ws::SOCKET s, const char* data, int32_t length, int32_t flags) {
    return Send(s, data, length, flags);
}

int32_t getpeername(ws::SOCKET s, void* address, int32_t* length) {
    return PeerName(s, address, length);
}

// The local address is the adapter the kernel chose, which the socket does
// not tell through this interface: all zero.
int32_t getsockname(ws::SOCKET s, void* address, int32_t* length) {
    return SockName(s, BdAddr{}, address, length);
}

// This stack connects only; it serves nothing.
int32_t bind(ws::SOCKET, const void*, int32_t) {
    return Fail(WSAEOPNOTSUPP);
}
int32_t listen(ws::SOCKET, int32_t) {
    return Fail(WSAEOPNOTSUPP);
}
ws::SOCKET accept(ws::SOCKET, void*, int32_t*) {
    return FailSocket(WSAEOPNOTSUPP);
}
int32_t WSASetServiceA(const void*, int32_t, uint32_t) {
    return Fail(WSAEOPNOTSUPP);
}

ws::WSAEVENT WSACreateEvent() {
    return CreateEvent();
}

BOOL32 WSACloseEvent(ws::WSAEVENT event) {
    return CloseEvent(event);
}

BOOL32 WSASetEvent(ws::WSAEVENT event) {
    return SetEvent(event);
}

int32_t WSAEventSelect(ws::SOCKET s, ws::WSAEVENT event, int32_t networkEvents) {
    return EventSelect(s, event, networkEvents);
}

int32_t WSAEnumNetworkEvents(ws::SOCKET s, ws::WSAEVENT event, ws::NetworkEvents* events) {
    return EnumNetworkEvents(s, event, events);
}

uint32_t WSAWaitForMultipleEvents(uint32_t count, const ws::WSAEVENT* events, BOOL32 waitAll,
                                  uint32_t timeoutMs, BOOL32) {
    return WaitForMultipleEvents(count, events, waitAll, timeoutMs);
}

int32_t WSAGetLastError() {
    return LastError();
}

int32_t WSAStringToAddressA(const char* text, int32_t family, const void*, void* address,
                            int32_t* length) {
    if (!text || !address || !length || family != ws::kAfBth) return Fail(WSAEINVAL);
    if (*length < static_cast<int32_t>(sizeof(ws::SockAddrBth))) return Fail(WSAEFAULT);
    const auto a = ParseAddressText(std::string_view(text, ::strnlen(text, 64)));
    if (!a) return Fail(WSAEINVAL);
    return PutAddress(*a, 0, address, length);
}

int32_t WSAAddressToStringA(const void* address, uint32_t length, const void*, char* text,
                            uint32_t* textLength) {
    return AddressToString(address, length, text, textLength);
}

int32_t WSALookupServiceBeginA(const ws::QuerySet* restrictions, uint32_t flags, void** lookup) {
    if (!restrictions || !lookup || restrictions->NameSpace != ws::kNsBth) return Fail(WSAEINVAL);
    const bool fresh = flags & ws::kLupFlushCache;
    auto found = std::make_unique<Lookup>();
    int32_t error;
    if (flags & ws::kLupContainers) {
        error = LookupDevices(fresh, found->Results);
    } else {
        // The context names the device: "(XX:XX:XX:XX:XX:XX)".
        const char* context = reinterpret_cast<const char*>(restrictions->Context);
        const auto a = ParseAddressText(context ? std::string_view(context, ::strnlen(context, 32))
                                                : std::string_view{});
        if (!a) return Fail(WSAEINVAL);
        error = LookupServices(*a, fresh, found->Results);
    }
    if (error) return Fail(error);
    *lookup = found.release();
    return 0;
}

int32_t WSALookupServiceNextA(void* lookup, uint32_t, uint32_t* bufferLength,
                              ws::QuerySet* results) {
    return LookupNext(lookup, bufferLength, results);
}

int32_t WSALookupServiceEnd(void* lookup) {
    return LookupEnd(lookup);
}

} // extern "C"

static_assert(std::is_same_v<decltype(&WSAStartup), ws::StartupFn>);
static_assert(std::is_same_v<decltype(&WSACleanup), ws::CleanupFn>);
static_assert(std::is_same_v<decltype(&socket), ws::SocketFn>);
static_assert(std::is_same_v<decltype(&closesocket), ws::CloseSocketFn>);
static_assert(std::is_same_v<decltype(&getsockopt), ws::GetSockOptFn>);
static_assert(std::is_same_v<decltype(&WSALookupServiceBeginA), ws::LookupServiceBeginFn>);
static_assert(std::is_same_v<decltype(&WSALookupServiceNextA), ws::LookupServiceNextFn>);
static_assert(std::is_same_v<decltype(&WSALookupServiceEnd), ws::LookupServiceEndFn>);
static_assert(std::is_same_v<decltype(&WSAAddressToStringA), ws::AddressToStringFn>);
static_assert(std::is_same_v<decltype(&setsockopt), ws::SetSockOptFn>);
static_assert(std::is_same_v<decltype(&connect), ws::ConnectFn>);
static_assert(std::is_same_v<decltype(&send), ws::SendFn>);
static_assert(std::is_same_v<decltype(&recv), ws::RecvFn>);
static_assert(std::is_same_v<decltype(&WSAStringToAddressA), ws::StringToAddressFn>);
static_assert(std::is_same_v<decltype(&WSACreateEvent), ws::CreateEventFn>);
static_assert(std::is_same_v<decltype(&WSACloseEvent), ws::CloseEventFn>);
static_assert(std::is_same_v<decltype(&WSASetEvent), ws::SetEventFn>);
static_assert(std::is_same_v<decltype(&WSAEventSelect), ws::EventSelectFn>);
static_assert(std::is_same_v<decltype(&WSAEnumNetworkEvents), ws::EnumNetworkEventsFn>);
static_assert(std::is_same_v<decltype(&WSAWaitForMultipleEvents), ws::WaitForMultipleEventsFn>);
static_assert(std::is_same_v<decltype(&WSAGetLastError), ws::GetLastErrorFn>);

// These entry points carry the C library's socket names: this file must
// never see their system declarations.
#if defined(_SYS_SOCKET_H) || defined(_NETINET_IN_H) || defined(_ARPA_INET_H)
#error "a system socket header reached the Winsock entry points"
#endif
