// The Winsock entry points of the Microsoft stack over the emulated world:
// "ws2_32.so". These names (socket, connect, send ...) are the C library's
// too, so this file includes no system socket header, speaks only the
// Windows numbers (address family 32, level 0xFFFF, FD_* events), and the
// library is only ever opened with dlopen, its symbols kept local: it must
// never stand in for the C library in a program.
//
// Device and service lookups run over the world; RFCOMM links are not
// emulated yet, so socket creation for them fails cleanly.

#include "bluetooth/emulator/sdp_encoder.h"
#include "bluetooth/emulator/world_core.h"
#include "bluetooth/stack/stack_entry_points.h"

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace tumoli::emulator;
namespace ws = tumoli::bluetooth::abi::ws;
using tumoli::bluetooth::abi::BOOL32;

namespace {

constexpr StackKind kStack = StackKind::Microsoft;
constexpr int32_t kWsaEFault = 10014, kWsaEInval = 10022, kWsaENoMore = 10110,
                  kWsaVerNotSupported = 10092, kWsaEAfNoSupport = 10047;

thread_local int32_t lastError = 0;

int32_t Fail(int32_t error) {
    lastError = error;
    return ws::kSocketError;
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

// The size of a result laid out after its query set; aligned pieces.
size_t Align8(size_t n) {
    return (n + 7) & ~size_t{7};
}

// Writes the result into buffer (at the caller's address) when it fits.
size_t Layout(const Result& r, uint8_t* buffer, size_t size) {
    size_t at = sizeof(ws::QuerySet);
    const size_t nameAt = at;
    at = Align8(at + r.Name.size() + 1);
    const size_t csAt = at, sockAt = at + sizeof(ws::CsAddrInfo);
    if (r.Remote) at = Align8(sockAt + sizeof(ws::SockAddrBth));
    const size_t blobAt = at, dataAt = at + sizeof(ws::Blob);
    if (!r.Blob.empty()) at = dataAt + r.Blob.size();
    if (!buffer || at > size) return at;

    const auto base = reinterpret_cast<uintptr_t>(buffer);
    std::memset(buffer, 0, at);
    ws::QuerySet q{};
    q.Size = sizeof q;
    q.NameSpace = ws::kNsBth;
    std::memcpy(buffer + nameAt, r.Name.c_str(), r.Name.size() + 1);
    q.ServiceInstanceName = base + nameAt;
    if (r.Remote) {
        ws::SockAddrBth sa{};
        sa.Family = ws::kAfBth;
        sa.Address = AddressValue(*r.Remote);
        std::memcpy(buffer + sockAt, &sa, sizeof sa);
        ws::CsAddrInfo cs{};
        cs.RemoteAddr.Sockaddr = base + sockAt;
        cs.RemoteAddr.Length = sizeof sa;
        cs.SocketType = ws::kSockStream;
        cs.Protocol = ws::kBthProtoRfcomm;
        std::memcpy(buffer + csAt, &cs, sizeof cs);
        q.NumberOfCsAddrs = 1;
        q.CsAddrs = base + csAt;
    }
    if (!r.Blob.empty()) {
        ws::Blob b{};
        b.Size = static_cast<uint32_t>(r.Blob.size());
        b.Data = base + dataAt;
        std::memcpy(buffer + blobAt, &b, sizeof b);
        std::memcpy(buffer + dataAt, r.Blob.data(), r.Blob.size());
        q.Blob = base + blobAt;
    }
    std::memcpy(buffer, &q, sizeof q);
    return at;
}

} // namespace

extern "C" {

int32_t WSAStartup(uint16_t version, uint8_t* data) {
    Core().Refresh();
    if (const auto f = Core().Fault(kStack, "WSAStartup")) return static_cast<int32_t>(*f);
    if (!data) return kWsaEFault;
    if (version != 0x0202 && version != 0x0101) return kWsaVerNotSupported;
    std::memcpy(data, &version, 2); // the version granted, then the highest
    const uint16_t highest = 0x0202;
    std::memcpy(data + 2, &highest, 2);
    return 0;
}

int32_t WSACleanup() {
    return 0;
}

// Only RFCOMM (family 32) would be offered here, and its links are not
// emulated yet; IrDA (26) does not exist on this system.
ws::SOCKET socket(int32_t family, int32_t, int32_t) {
    lastError = family == ws::kAfIrda || family == ws::kAfBth ? kWsaEAfNoSupport : kWsaEInval;
    return ws::kInvalidSocket;
}

int32_t closesocket(ws::SOCKET) {
    return Fail(kWsaEInval);
}
int32_t getsockopt(ws::SOCKET, int32_t, int32_t, char*, int32_t*) {
    return Fail(kWsaEInval);
}
int32_t setsockopt(ws::SOCKET, int32_t, int32_t, const char*, int32_t) {
    return Fail(kWsaEInval);
}
int32_t connect(ws::SOCKET, const void*, int32_t) {
    return Fail(kWsaEInval);
}
int32_t recv(ws::SOCKET, char*, int32_t, int32_t) {
    return Fail(kWsaEInval);
}
int32_t send(ws::SOCKET, const char*, int32_t, int32_t) {
    return Fail(kWsaEInval);
}
int32_t bind(ws::SOCKET, const void*, int32_t) {
    return Fail(kWsaEInval);
}
int32_t listen(ws::SOCKET, int32_t) {
    return Fail(kWsaEInval);
}
ws::SOCKET accept(ws::SOCKET, void*, int32_t*) {
    lastError = kWsaEInval;
    return ws::kInvalidSocket;
}
int32_t getsockname(ws::SOCKET, void*, int32_t*) {
    return Fail(kWsaEInval);
}
int32_t getpeername(ws::SOCKET, void*, int32_t*) {
    return Fail(kWsaEInval);
}
void* WSACreateEvent() {
    return nullptr;
}
BOOL32 WSACloseEvent(void*) {
    return 0;
}
int32_t WSAEventSelect(ws::SOCKET, void*, int32_t) {
    return Fail(kWsaEInval);
}
int32_t WSAEnumNetworkEvents(ws::SOCKET, void*, void*) {
    return Fail(kWsaEInval);
}
uint32_t WSAWaitForMultipleEvents(uint32_t, void* const*, BOOL32, uint32_t, BOOL32) {
    return 0xFFFFFFFF;
}
int32_t WSASetServiceA(const void*, int32_t, uint32_t) {
    return Fail(kWsaEInval);
}

int32_t WSAStringToAddressA(const char* text, int32_t family, const void*, void* address,
                            int32_t* length) {
    if (!text || !address || !length || family != ws::kAfBth) return Fail(kWsaEInval);
    if (*length < static_cast<int32_t>(sizeof(ws::SockAddrBth))) return Fail(kWsaEFault);
    const auto a = ParseAddress(text);
    if (!a) return Fail(kWsaEInval);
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
        return Fail(kWsaEFault);
    ws::SockAddrBth sa;
    std::memcpy(&sa, address, sizeof sa);
    if (sa.Family != ws::kAfBth) return Fail(kWsaEInval);
    Address a;
    for (size_t i = 0; i < 6; ++i)
        a[i] = static_cast<uint8_t>(sa.Address >> (8 * i));
    const std::string s = AddressText(a);
    if (*textLength < s.size() + 1) {
        *textLength = static_cast<uint32_t>(s.size() + 1);
        return Fail(kWsaEFault);
    }
    std::memcpy(text, s.c_str(), s.size() + 1);
    *textLength = static_cast<uint32_t>(s.size() + 1);
    return 0;
}

int32_t WSALookupServiceBeginA(const ws::QuerySet* restrictions, uint32_t flags, void** lookup) {
    if (!restrictions || !lookup || restrictions->NameSpace != ws::kNsBth) return Fail(kWsaEInval);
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
        if (!a) return Fail(kWsaEInval);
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
    if (!l || !bufferLength) return Fail(kWsaEInval);
    if (l->Next >= l->Results.size()) return Fail(kWsaENoMore);
    const Result& r = l->Results[l->Next];
    const size_t needed = Layout(r, nullptr, 0);
    if (!results || *bufferLength < needed) {
        // Too small: say how much is needed and keep this result for the next try.
        *bufferLength = static_cast<uint32_t>(needed);
        return Fail(kWsaEFault);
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
