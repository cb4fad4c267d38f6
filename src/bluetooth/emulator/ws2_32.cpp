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
#include "bluetooth/stack/query_set_layout.h"
#include "bluetooth/stack/stack_entry_points.h"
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
using tumoli::bluetooth::abi::BOOL32;

extern "C" int32_t WSAStartup(uint16_t version, uint8_t* data);

namespace {

constexpr StackKind kStack = StackKind::Microsoft;
constexpr int32_t kWsaENoMore = 10110, kWsaVerNotSupported = 10092;

thread_local int32_t lastError = 0;
std::atomic<int> started{0}; // WSAStartup calls not yet cleaned up

int32_t Fail(int32_t error) {
    lastError = error;
    return ws::kSocketError;
}

// Opened any other way than with dlopen and RTLD_LOCAL, these names would
// stand in for the C library's in the whole program: refuse to run. Looked
// at when the library starts (a program linked with it) and again when
// Winsock is started (a library opened with RTLD_GLOBAL joins the program's
// names only after it started).
void RefuseGlobalLoading() {
    // The program's own handle searches the program, what it links, and
    // what was opened with RTLD_GLOBAL.
    void* program = ::dlopen(nullptr, RTLD_NOW);
    const bool global =
        program && ::dlsym(program, "WSAStartup") == reinterpret_cast<void*>(&WSAStartup);
    if (program) ::dlclose(program);
    if (global) {
        std::fputs("ws2_32.so: load this library only with dlopen(RTLD_LOCAL); linked into a "
                   "program or opened with RTLD_GLOBAL it would replace the C library's "
                   "socket functions\n",
                   stderr);
        std::abort();
    }
}

__attribute__((constructor)) void CheckLoadingAtStart() {
    RefuseGlobalLoading();
}

struct Result {
    std::string Name; // system code page
    std::optional<Address> Remote;
    std::vector<uint8_t> Blob; // a raw SDP record
};

struct Lookup {
    std::vector<Result> Results;
    size_t Next = 0;
};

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

uint64_t AddressValue(const Address& a) {
    uint64_t v = 0;
    for (int i = 5; i >= 0; --i)
        v = (v << 8) | a[static_cast<size_t>(i)];
    return v;
}

ws::SOCKET FailSocket(int32_t error) {
    lastError = error;
    return ws::kInvalidSocket;
}

int32_t Outcome(int32_t error) {
    return error ? Fail(error) : 0;
}

wsk::SocketTable& Sockets() {
    return wsk::Sockets();
}

struct OptionResult {
    wsk::Option which = wsk::Option::Type;
    int32_t error = 0;
    explicit operator bool() const { return error == 0; }
};

// The Windows level and option numbers this stack knows.
OptionResult OptionOf(int32_t level, int32_t name) {
    if (level == ws::kSolSocket) {
        switch (name) {
        case ws::kSoSndBuf:
            return {wsk::Option::SendBuffer};
        case ws::kSoRcvBuf:
            return {wsk::Option::ReceiveBuffer};
        case ws::kSoSndTimeo:
            return {wsk::Option::SendTimeout};
        case ws::kSoRcvTimeo:
            return {wsk::Option::ReceiveTimeout};
        case ws::kSoError:
            return {wsk::Option::Error};
        case ws::kSoType:
            return {wsk::Option::Type};
        }
    } else if (level == ws::kSolRfcomm) {
        if (name == ws::kSoBthAuthenticate) return {wsk::Option::Authenticate};
        if (name == ws::kSoBthEncrypt) return {wsk::Option::Encrypt};
    } else if (level != ws::kSolIrlmp) {
        return {wsk::Option::Type, WSAEINVAL};
    }
    return {wsk::Option::Type, wsk::kNoProtocolOption};
}

Address AddressOf(uint64_t value) {
    Address a;
    for (size_t i = 0; i < 6; ++i)
        a[i] = static_cast<uint8_t>(value >> (8 * i));
    return a;
}

int32_t PutAddress(const Address& device, uint32_t port, void* address, int32_t* length) {
    if (!address || !length || *length < static_cast<int32_t>(sizeof(ws::SockAddrBth)))
        return Fail(WSAEFAULT);
    ws::SockAddrBth sa{};
    sa.Family = ws::kAfBth;
    sa.Address = AddressValue(device);
    sa.Port = port;
    std::memcpy(address, &sa, sizeof sa);
    *length = sizeof sa;
    return 0;
}

// Writes the result into buffer (at the caller's address) when it fits.
size_t Layout(const Result& r, uint8_t* buffer, size_t size) {
    return ws::LayoutQueryResult(
        r.Name, r.Remote ? std::optional<uint64_t>(AddressValue(*r.Remote)) : std::nullopt, r.Blob,
        buffer, size);
}

} // namespace

extern "C" {

int32_t WSAStartup(uint16_t version, uint8_t* data) {
    RefuseGlobalLoading();
    Core().Refresh();
    if (const auto f = Core().Fault(kStack, "WSAStartup")) return static_cast<int32_t>(*f);
    if (!data) return WSAEFAULT;
    if (version != 0x0202 && version != 0x0101) return kWsaVerNotSupported;
    std::memcpy(data, &version, 2); // the version granted, then the highest
    const uint16_t highest = 0x0202;
    std::memcpy(data + 2, &highest, 2);
    ++started;
    return 0;
}

// The last cleanup closes every socket still open, as Windows does.
int32_t WSACleanup() {
    int n = started.load();
    do {
        if (n == 0) return Fail(wsk::kNotInitialised);
    } while (!started.compare_exchange_weak(n, n - 1));
    if (n == 1) Sockets().CloseAll();
    return 0;
}

// RFCOMM stream sockets only; IrDA (26) does not exist on this system.
ws::SOCKET socket(int32_t family, int32_t type, int32_t protocol) {
    if (started.load() == 0) return FailSocket(wsk::kNotInitialised);
    if (const auto f = Core().Fault(kStack, "socket")) return FailSocket(static_cast<int32_t>(*f));
    if (family != ws::kAfBth) return FailSocket(WSAEAFNOSUPPORT);
    if (type != ws::kSockStream) return FailSocket(wsk::kSocketTypeNotSupported);
    if (protocol != ws::kBthProtoRfcomm) return FailSocket(WSAEPROTONOSUPPORT);
    if (!RadioReady()) return FailSocket(WSAENETDOWN);
    uint64_t handle = 0;
    if (const int32_t e = Sockets().Open(handle)) return FailSocket(e);
    return handle;
}

int32_t closesocket(ws::SOCKET s) {
    return Outcome(wsk::CloseSocket(s));
}

int32_t setsockopt(ws::SOCKET s, int32_t level, int32_t name, const char* value, int32_t length) {
    if (const auto f = Core().Fault(kStack, "setsockopt")) return Fail(static_cast<int32_t>(*f));
    const auto option = OptionOf(level, name);
    if (!option) return Fail(option.error);
    if (!value || length < 4) return Fail(WSAEFAULT);
    int32_t v;
    std::memcpy(&v, value, 4);
    return Outcome(Sockets().SetOption(s, option.which, v));
}

int32_t getsockopt(ws::SOCKET s, int32_t level, int32_t name, char* value, int32_t* length) {
    const auto option = OptionOf(level, name);
    if (!option) return Fail(option.error);
    if (!value || !length || *length < 4) return Fail(WSAEFAULT);
    int32_t v = 0;
    if (const int32_t e = Sockets().GetOption(s, option.which, v)) return Fail(e);
    std::memcpy(value, &v, 4);
    *length = 4;
    return 0;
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
    return Outcome(wsk::Connect(s, AddressOf(sa.Address), sa.Port, BytesOf(sa.ServiceClassId)));
}

int32_t recv(ws::SOCKET s, char* data, int32_t length, int32_t flags) {
    if (length < 0 || (length > 0 && !data)) return Fail(WSAEFAULT);
    if (flags & ~ws::kMsgPeek) return Fail(WSAEOPNOTSUPP);
    const int64_t r =
        Sockets().Receive(s, data, static_cast<size_t>(length), (flags & ws::kMsgPeek) != 0);
    return r < 0 ? Fail(static_cast<int32_t>(-r)) : static_cast<int32_t>(r);
}

int32_t send(ws::SOCKET s, const char* data, int32_t length, int32_t flags) {
    if (length < 0 || (length > 0 && !data)) return Fail(WSAEFAULT);
    if (flags != 0) return Fail(WSAEOPNOTSUPP);
    const int64_t r = Sockets().Send(s, data, static_cast<size_t>(length));
    return r < 0 ? Fail(static_cast<int32_t>(-r)) : static_cast<int32_t>(r);
}

int32_t getpeername(ws::SOCKET s, void* address, int32_t* length) {
    Address device{};
    uint32_t channel = 0;
    if (const int32_t e = Sockets().Peer(s, device, channel)) return Fail(e);
    return PutAddress(device, channel, address, length);
}

int32_t getsockname(ws::SOCKET s, void* address, int32_t* length) {
    Address device{};
    uint32_t channel = 0;
    if (const int32_t e = Sockets().Peer(s, device, channel)) return Fail(e);
    Address local{};
    {
        std::lock_guard world(Core().Mutex());
        if (const Radio* r = Core().FirstRadio(kStack)) local = r->Addr;
    }
    return PutAddress(local, 0, address, length);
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
    const int handle = Sockets().CreateEvent();
    if (handle < 0) {
        lastError = WSAENOBUFS;
        return nullptr;
    }
    return reinterpret_cast<ws::WSAEVENT>(static_cast<intptr_t>(handle));
}

BOOL32 WSACloseEvent(ws::WSAEVENT event) {
    if (Sockets().CloseEvent(ws::EventDescriptor(event))) return 1;
    lastError = wsk::kInvalidHandle;
    return 0;
}

BOOL32 WSASetEvent(ws::WSAEVENT event) {
    if (Sockets().SetEvent(ws::EventDescriptor(event))) return 1;
    lastError = wsk::kInvalidHandle;
    return 0;
}

int32_t WSAEventSelect(ws::SOCKET s, ws::WSAEVENT event, int32_t networkEvents) {
    return Outcome(Sockets().Select(s, ws::EventDescriptor(event), networkEvents));
}

int32_t WSAEnumNetworkEvents(ws::SOCKET s, ws::WSAEVENT event, ws::NetworkEvents* events) {
    if (!events) return Fail(WSAEFAULT);
    return Outcome(Sockets().Enumerate(s, ws::EventDescriptor(event), *events));
}

uint32_t WSAWaitForMultipleEvents(uint32_t count, const ws::WSAEVENT* events, BOOL32 waitAll,
                                  uint32_t timeoutMs, BOOL32) {
    if (count == 0 || count > 64 || !events) {
        lastError = WSAEINVAL;
        return ws::kWaitFailed;
    }
    std::vector<int> handles;
    for (uint32_t i = 0; i < count; ++i) {
        handles.push_back(ws::EventDescriptor(events[i]));
        if (!Sockets().IsEvent(handles.back())) {
            lastError = wsk::kInvalidHandle;
            return ws::kWaitFailed;
        }
    }
    const int timeout = timeoutMs == ws::kWaitInfinite
                            ? -1
                            : static_cast<int>(std::min<uint32_t>(timeoutMs, INT32_MAX));
    const int r = tumoli::platform::WaitForEvents(handles.data(), static_cast<int>(count),
                                                  waitAll != 0, timeout);
    if (r >= 0) return ws::kWaitEvent0 + static_cast<uint32_t>(r);
    if (r == -1) return ws::kWaitTimeout;
    lastError = wsk::kInvalidHandle;
    return ws::kWaitFailed;
}

int32_t WSAGetLastError() {
    return lastError;
}

int32_t WSAStringToAddressA(const char* text, int32_t family, const void*, void* address,
                            int32_t* length) {
    if (!text || !address || !length || family != ws::kAfBth) return Fail(WSAEINVAL);
    if (*length < static_cast<int32_t>(sizeof(ws::SockAddrBth))) return Fail(WSAEFAULT);
    const auto a = ParseAddress(text);
    if (!a) return Fail(WSAEINVAL);
    ws::SockAddrBth sa{};
    sa.Family = ws::kAfBth;
    sa.Address = AddressValue(*a);
    std::memcpy(address, &sa, sizeof sa);
    *length = sizeof sa;
    return 0;
}

int32_t WSAAddressToStringA(const void* address, uint32_t length, const void*, char* text,
                            uint32_t* textLength) {
    if (!address || !text || !textLength || length < sizeof(ws::SockAddrBth))
        return Fail(WSAEFAULT);
    ws::SockAddrBth sa;
    std::memcpy(&sa, address, sizeof sa);
    if (sa.Family != ws::kAfBth) return Fail(WSAEINVAL);
    Address a;
    for (size_t i = 0; i < 6; ++i)
        a[i] = static_cast<uint8_t>(sa.Address >> (8 * i));
    const std::string s = AddressText(a);
    if (*textLength < s.size() + 1) {
        *textLength = static_cast<uint32_t>(s.size() + 1);
        return Fail(WSAEFAULT);
    }
    std::memcpy(text, s.c_str(), s.size() + 1);
    *textLength = static_cast<uint32_t>(s.size() + 1);
    return 0;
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

int32_t WSALookupServiceNextA(void* lookup, uint32_t, uint32_t* bufferLength,
                              ws::QuerySet* results) {
    auto* l = static_cast<Lookup*>(lookup);
    if (!l || !bufferLength) return Fail(WSAEINVAL);
    if (l->Next >= l->Results.size()) return Fail(kWsaENoMore);
    const Result& r = l->Results[l->Next];
    const size_t needed = Layout(r, nullptr, 0);
    if (!results || *bufferLength < needed) {
        // Too small: say how much is needed and keep this result for the next try.
        *bufferLength = static_cast<uint32_t>(needed);
        return Fail(WSAEFAULT);
    }
    Layout(r, reinterpret_cast<uint8_t*>(results), *bufferLength);
    ++l->Next;
    return 0;
}

int32_t WSALookupServiceEnd(void* lookup) {
    delete static_cast<Lookup*>(lookup);
    return 0;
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
