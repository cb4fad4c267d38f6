// The Winsock entry points of the Microsoft stack over the emulated world:
// "ws2_32.so". These names (socket, connect, send ...) are the C library's
// too, so this file includes no system socket header, speaks only the
// Windows numbers (address family 32, level 0xFFFF, FD_* events), and the
// library is only ever opened with dlopen, its symbols kept local: it must
// never stand in for the C library in a program.
//
// Device and service lookups run over the world; RFCOMM sockets are real
// sockets to each link's target, kept in winsock_sockets.h; the numbers are
// translated here.

#include "bluetooth/emulator/guid_bytes.h"
#include "bluetooth/emulator/sdp_encoder.h"
#include "bluetooth/emulator/winsock_sockets.h"
#include "bluetooth/emulator/world_core.h"
#include "bluetooth/stack/stack_entry_points.h"
#include "bluetooth/winsock/winsock_calls.h"
#include "platform/socket_errors.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <thread>
#include <vector>

using namespace tumoli::emulator;
using namespace tumoli::platform; // the WSAE* numbers
namespace ws = tumoli::bluetooth::abi::ws;
namespace wsk = tumoli::emulator::winsock;
using namespace tumoli::winsock;
using tumoli::bluetooth::abi::BOOL32;

extern "C" int32_t WSAStartup(uint16_t version, uint8_t* data);

namespace {

constexpr StackKind kStack = StackKind::Microsoft;

// Looked at when the library starts (a program linked with it) and again
// when Winsock is started (a library opened with RTLD_GLOBAL joins the
// program's names only after it started).
__attribute__((constructor)) void CheckLoadingAtStart() {
    RefuseGlobalLoading(reinterpret_cast<const void*>(&WSAStartup));
}

WorldCore& Core() {
    return WorldCore::Get();
}

bool RadioReady() {
    std::lock_guard world(Core().Mutex());
    const Radio* r = Core().FirstRadio(kStack);
    return r && !r->NotReady;
}

void Sleep(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

extern "C" {

int32_t WSAStartup(uint16_t version, uint8_t* data) {
    RefuseGlobalLoading(reinterpret_cast<const void*>(&WSAStartup));
    Core().Refresh();
    if (const auto f = Core().Fault(kStack, "WSAStartup")) return static_cast<int32_t>(*f);
    return Startup(version, data);
}

// RFCOMM stream sockets only; IrDA (26) does not exist on this system.
ws::SOCKET socket(int32_t family, int32_t type, int32_t protocol) {
    if (!Started()) return FailSocket(kNotInitialised);
    if (const auto f = Core().Fault(kStack, "socket")) return FailSocket(static_cast<int32_t>(*f));
    if (family != ws::kAfBth) return FailSocket(WSAEAFNOSUPPORT);
    if (type != ws::kSockStream) return FailSocket(kSocketTypeNotSupported);
    if (protocol != ws::kBthProtoRfcomm) return FailSocket(WSAEPROTONOSUPPORT);
    if (!RadioReady()) return FailSocket(WSAENETDOWN);
    uint64_t handle = 0;
    if (const int32_t e = wsk::Sockets().Open(handle)) return FailSocket(e);
    return handle;
}

int32_t closesocket(ws::SOCKET s) {
    return Outcome(wsk::CloseSocket(s));
}

int32_t setsockopt(ws::SOCKET s, int32_t level, int32_t name, const char* value, int32_t length) {
    if (const auto f = Core().Fault(kStack, "setsockopt")) return Fail(static_cast<int32_t>(*f));
    return SetSockOpt(s, level, name, value, length);
}

// Connects to the device and channel of a Bluetooth socket address: non-
// blocking once the socket is selected for events (WSAEWOULDBLOCK, then
// FD_CONNECT), blocking otherwise.
int32_t connect(ws::SOCKET s, const void* address, int32_t length) {
    Core().Refresh(); // a world file changed since: its links count now
    if (const auto f = Core().Fault(kStack, "connect")) return Fail(static_cast<int32_t>(*f));
    if (!address || length < static_cast<int32_t>(sizeof(ws::SockAddrBth))) return Fail(WSAEFAULT);
    ws::SockAddrBth sa;
    std::memcpy(&sa, address, sizeof sa);
    if (sa.Family != ws::kAfBth) return Fail(WSAEAFNOSUPPORT);
    return Outcome(wsk::Connect(s, tumoli::bluetooth::AddressFromValue(sa.Address), sa.Port,
                                BytesOf(sa.ServiceClassId)));
}

int32_t getsockname(ws::SOCKET s, void* address, int32_t* length) {
    TBFAddress local{};
    {
        std::lock_guard world(Core().Mutex());
        if (const Radio* r = Core().FirstRadio(kStack)) local = r->Addr;
    }
    return SockName(s, local, address, length);
}

int32_t WSAStringToAddressA(const char* text, int32_t family, const void*, void* address,
                            int32_t* length) {
    if (!text || !address || !length || family != ws::kAfBth) return Fail(WSAEINVAL);
    if (*length < static_cast<int32_t>(sizeof(ws::SockAddrBth))) return Fail(WSAEFAULT);
    const auto a = ParseAddress(text);
    if (!a) return Fail(WSAEINVAL);
    return PutAddress(*a, 0, address, length);
}

int32_t WSALookupServiceBeginA(const ws::QuerySet* restrictions, uint32_t flags, void** lookup) {
    if (!restrictions || !lookup || restrictions->NameSpace != ws::kNsBth) return Fail(WSAEINVAL);
    if (const auto f = Core().Fault(kStack, "WSALookupServiceBeginA"))
        return Fail(static_cast<int32_t>(*f));
    if (!RadioReady()) return Fail(kWsaENoMore);
    const bool fresh = flags & ws::kLupFlushCache;
    auto found = std::make_unique<Lookup>();
    if (flags & ws::kLupContainers) {
        if (fresh) Sleep(Core().InquiryMs());
        std::lock_guard world(Core().Mutex());
        for (const Device* d : Core().DevicesInReach(!fresh))
            found->Results.push_back({AnsiOf(d->Name), d->Addr, {}});
    } else {
        // The context names the device: "(XX:XX:XX:XX:XX:XX)".
        const char* context = reinterpret_cast<const char*>(restrictions->Context);
        const auto a = ParseAddress(context ? std::string_view(context, ::strnlen(context, 32))
                                            : std::string_view{});
        if (!a) return Fail(WSAEINVAL);
        if (fresh) Sleep(Core().SdpMs());
        std::lock_guard world(Core().Mutex());
        const Device* d = Core().FindDevice(*a);
        if (!d) return Fail(kWsaENoMore);
        uint32_t handle = 0x10000;
        for (const auto& s : d->Services)
            found->Results.push_back(
                {AnsiOf(s.Name), std::nullopt, EncodeServiceRecord(s, handle++)});
        for (const auto& raw : d->RawSdp)
            found->Results.push_back({"", std::nullopt, raw});
    }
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
