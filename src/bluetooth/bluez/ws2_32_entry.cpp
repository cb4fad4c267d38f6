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

// The local address is the adapter the kernel chose, which the socket does
// not tell through this interface: all zero.
int32_t getsockname(ws::SOCKET s, void* address, int32_t* length) {
    return SockName(s, TBFAddress{}, address, length);
}

int32_t WSAStringToAddressA(const char* text, int32_t family, const void*, void* address,
                            int32_t* length) {
    if (!text || !address || !length || family != ws::kAfBth) return Fail(WSAEINVAL);
    if (*length < static_cast<int32_t>(sizeof(ws::SockAddrBth))) return Fail(WSAEFAULT);
    const auto a = ParseAddressText(std::string_view(text, ::strnlen(text, 64)));
    if (!a) return Fail(WSAEINVAL);
    return PutAddress(*a, 0, address, length);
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

} // extern "C"

static_assert(std::is_same_v<decltype(&WSAStartup), ws::StartupFn>);
static_assert(std::is_same_v<decltype(&socket), ws::SocketFn>);
static_assert(std::is_same_v<decltype(&closesocket), ws::CloseSocketFn>);
static_assert(std::is_same_v<decltype(&WSALookupServiceBeginA), ws::LookupServiceBeginFn>);
static_assert(std::is_same_v<decltype(&setsockopt), ws::SetSockOptFn>);
static_assert(std::is_same_v<decltype(&connect), ws::ConnectFn>);
static_assert(std::is_same_v<decltype(&WSAStringToAddressA), ws::StringToAddressFn>);

// These entry points carry the C library's socket names: this file must
// never see their system declarations.
#if defined(_SYS_SOCKET_H) || defined(_NETINET_IN_H) || defined(_ARPA_INET_H)
#error "a system socket header reached the Winsock entry points"
#endif
