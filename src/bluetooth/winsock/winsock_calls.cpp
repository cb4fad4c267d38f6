/*
 * Turns Winsock-style calls into SocketTable calls and back into Winsock results. A table result
 * of 0 passes through; any error is stored in a per-thread last error, and the call returns the
 * socket error value, an invalid socket, null, 0 or a wait-failed code according to its kind.
 * Argument checks raise WSAEFAULT, WSAEINVAL or WSAEOPNOTSUPP before the table is touched, and
 * OptionOf maps option level and name pairs to SocketOption. Lookup results are measured and then
 * written by LayoutQueryResult as a query set whose inner pointers point into the same caller
 * buffer, while Startup and Cleanup keep a count so that the last Cleanup closes every socket.
 */
#include "bluetooth/winsock/winsock_calls.h"

#include "bluetooth/winsock/socket_table.h"
#include "platform/socket_errors.h"
#include "platform/winsock_event.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <span>
#include <string_view>

namespace tumoli::winsock {
namespace {

using namespace platform; // the WSAE* numbers

// Each thread sees only the errors of its own calls.
thread_local int32_t lastError = 0;
std::atomic<int> started{0}; // WSAStartup calls not yet cleaned up

SocketTable& Sockets() {
    return SocketTable::Get();
}

// Which means something only when Error is 0, and only then does the result test true.
struct OptionResult {
    SocketOption Which = SocketOption::Type;
    int32_t Error = 0;
    explicit operator bool() const { return Error == 0; }
};

// One result of a lookup as the caller's buffer takes it: a query set
// followed by what it points to (the instance name, the device's socket
// address, a raw SDP record), the pointers being the buffer's own addresses.
// The size the result needs; written only when that fits in `size`.
// `remoteAddress` may be null (a service's result).
size_t LayoutQueryResult(std::string_view name, const uint64_t* remoteAddress,
                         std::span<const uint8_t> blob, uint8_t* buffer, size_t size) {
    // Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
    const auto align8 = [](size_t n) { return (n + 7) & ~size_t{7}; };
    size_t at = sizeof(ws::QuerySet);
    const size_t nameAt = at;
    // The name takes its terminating NUL as well; only the name's own bytes are copied, and the
    // zeroed buffer supplies the NUL.
    at = align8(at + name.size() + 1);
    const size_t csAt = at, sockAt = at + sizeof(ws::CsAddrInfo);
    // The CsAddrInfo is followed at once by the socket address it points to; without a remote
    // address, at does not move and neither takes any space.
    if (remoteAddress) at = align8(sockAt + sizeof(ws::SockAddrBth));
    const size_t blobAt = at, dataAt = at + sizeof(ws::Blob);
    // The blob header sits at at, but it and its data count only when there is data; nothing is
    // padded after the data, since it ends the layout.
    if (!blob.empty()) at = dataAt + blob.size();
    // A null or too-small buffer gets nothing written, only the size returned, which is what
    // QueryResultSize relies on.
    if (!buffer || at > size) return at;

    // The inner pointers hold the buffer's absolute addresses, so the result stays valid only
    // where it was written and cannot be moved.
    const auto base = reinterpret_cast<uintptr_t>(buffer);
    std::memset(buffer, 0, at);
    ws::QuerySet q{};
    q.Size = sizeof q;
    q.NameSpace = ws::kNsBth;
    std::memcpy(buffer + nameAt, name.data(), name.size());
    q.ServiceInstanceName = base + nameAt;
    if (remoteAddress) {
        ws::SockAddrBth sa{};
        sa.Family = ws::kAfBth;
        sa.Address = *remoteAddress;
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
    if (!blob.empty()) {
        ws::Blob b{};
        b.Size = static_cast<uint32_t>(blob.size());
        b.Data = base + dataAt;
        std::memcpy(buffer + blobAt, &b, sizeof b);
        std::memcpy(buffer + dataAt, blob.data(), blob.size());
        q.Blob = base + blobAt;
    }
    // The query set is copied in last, once all its pointers are filled.
    std::memcpy(buffer, &q, sizeof q);
    return at;
}

// A known level with an unknown name, and any IRLMP option, give WSAENOPROTOOPT; an unknown level
// gives WSAEINVAL.
OptionResult OptionOf(int32_t level, int32_t name) {
    if (level == ws::kSolSocket) {
        switch (name) {
        case ws::kSoSndBuf:
            return {SocketOption::SendBuffer};
        case ws::kSoRcvBuf:
            return {SocketOption::ReceiveBuffer};
        case ws::kSoSndTimeo:
            return {SocketOption::SendTimeout};
        case ws::kSoRcvTimeo:
            return {SocketOption::ReceiveTimeout};
        case ws::kSoError:
            return {SocketOption::Error};
        case ws::kSoType:
            return {SocketOption::Type};
        }
    } else if (level == ws::kSolRfcomm) {
        if (name == ws::kSoBthAuthenticate) return {SocketOption::Authenticate};
        if (name == ws::kSoBthEncrypt) return {SocketOption::Encrypt};
    } else if (level != ws::kSolIrlmp) {
        return {SocketOption::Type, WSAEINVAL};
    }
    return {SocketOption::Type, kNoProtocolOption};
}

} // namespace

int32_t LastError() {
    return lastError;
}

// Returning the socket error value lets a call fail in one statement.
int32_t Fail(int32_t error) {
    lastError = error;
    return ws::kSocketError;
}

ws::SOCKET FailSocket(int32_t error) {
    lastError = error;
    return ws::kInvalidSocket;
}

int32_t Outcome(int32_t error) {
    return error ? Fail(error) : 0;
}

// The program's own handle searches the program, what it links, and what
// was opened with RTLD_GLOBAL.
void RefuseGlobalLoading(const void* ownStartup) {
    void* program = ::dlopen(nullptr, RTLD_NOW);
    // A match means the global scope resolves WSAStartup to this library's own function, so its
    // socket names would shadow the C library's.
    const bool global = program && ::dlsym(program, "WSAStartup") == ownStartup;
    if (program) ::dlclose(program);
    if (global) {
        std::fputs("ws2_32.so: load this library only with dlopen(RTLD_LOCAL); linked into a "
                   "program or opened with RTLD_GLOBAL it would replace the C library's "
                   "socket functions\n",
                   stderr);
        std::abort();
    }
}

int32_t Startup(uint16_t version, uint8_t* data) {
    if (!data) return WSAEFAULT;
    // Only these two version words are accepted; any other fails without counting a startup.
    if (version != 0x0202 && version != 0x0101) return kWsaVerNotSupported;
    std::memcpy(data, &version, 2); // the version granted, then the highest
    const uint16_t highest = 0x0202;
    std::memcpy(data + 2, &highest, 2);
    ++started;
    return 0;
}

// The last clean-up closes every socket still open, as Windows does.
int32_t Cleanup() {
    // The exchange decrements only while the count is above 0 and reloads n when it fails, so
    // concurrent clean-ups each take one step, and only the one that saw 1 closes the sockets.
    int n = started.load();
    do {
        if (n == 0) return Fail(kNotInitialised);
    } while (!started.compare_exchange_weak(n, n - 1));
    if (n == 1) Sockets().CloseAll();
    return 0;
}

bool Started() {
    return started.load() > 0;
}

int32_t CloseSocket(ws::SOCKET s) {
    return Outcome(Sockets().Close(s));
}

int32_t SetSockOpt(ws::SOCKET s, int32_t level, int32_t name, const char* value, int32_t length) {
    const auto option = OptionOf(level, name);
    if (!option) return Fail(option.Error);
    // The option is checked before the pointer; only the first 4 bytes are read, and a longer
    // value is accepted.
    if (!value || length < 4) return Fail(WSAEFAULT);
    int32_t v;
    std::memcpy(&v, value, 4);
    return Outcome(Sockets().SetOption(s, option.Which, v));
}

int32_t GetSockOpt(ws::SOCKET s, int32_t level, int32_t name, char* value, int32_t* length) {
    const auto option = OptionOf(level, name);
    if (!option) return Fail(option.Error);
    if (!value || !length || *length < 4) return Fail(WSAEFAULT);
    int32_t v = 0;
    // On failure neither value nor *length is touched.
    if (const int32_t e = Sockets().GetOption(s, option.Which, v)) return Fail(e);
    std::memcpy(value, &v, 4);
    *length = 4;
    return 0;
}

int32_t Recv(ws::SOCKET s, char* data, int32_t length, int32_t flags) {
    // A zero length with null data is allowed and passed on as a receive of 0 bytes.
    if (length < 0 || (length > 0 && !data)) return Fail(WSAEFAULT);
    // MSG_PEEK is the only flag accepted.
    if (flags & ~ws::kMsgPeek) return Fail(WSAEOPNOTSUPP);
    const int64_t r =
        Sockets().Receive(s, data, static_cast<size_t>(length), (flags & ws::kMsgPeek) != 0);
    // The request length is an int32_t, so a byte count that fits it comes back unchanged.
    return r < 0 ? Fail(static_cast<int32_t>(-r)) : static_cast<int32_t>(r);
}

int32_t Send(ws::SOCKET s, const char* data, int32_t length, int32_t flags) {
    if (length < 0 || (length > 0 && !data)) return Fail(WSAEFAULT);
    if (flags != 0) return Fail(WSAEOPNOTSUPP);
    const int64_t r = Sockets().Send(s, data, static_cast<size_t>(length));
    return r < 0 ? Fail(static_cast<int32_t>(-r)) : static_cast<int32_t>(r);
}

int32_t PutAddress(const TBFAddress& device, uint32_t port, void* address, int32_t* length) {
    // The caller's length must hold a whole SockAddrBth; on success it is set to exactly that
    // size.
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

int32_t PeerName(ws::SOCKET s, void* address, int32_t* length) {
    TBFAddress device{};
    uint32_t channel = 0;
    if (const int32_t e = Sockets().Peer(s, device, channel)) return Fail(e);
    return PutAddress(device, channel, address, length);
}

int32_t SockName(ws::SOCKET s, const TBFAddress& local, void* address, int32_t* length) {
    TBFAddress device{};
    uint32_t channel = 0;
    // Peer serves only to require a connected socket; its address is discarded, and the local
    // address is reported with port 0.
    if (const int32_t e = Sockets().Peer(s, device, channel)) return Fail(e);
    return PutAddress(local, 0, address, length);
}

ws::WSAEVENT CreateEvent() {
    const int handle = Sockets().CreateEvent();
    if (handle < 0) {
        lastError = WSAENOBUFS;
        return nullptr;
    }
    // The handle is carried as the pointer's value, and EventDescriptor turns it back into the
    // handle.
    return reinterpret_cast<ws::WSAEVENT>(static_cast<intptr_t>(handle));
}

BOOL32 CloseEvent(ws::WSAEVENT event) {
    if (Sockets().CloseEvent(ws::EventDescriptor(event))) return 1;
    lastError = kInvalidHandle;
    return 0;
}

BOOL32 SetEvent(ws::WSAEVENT event) {
    if (Sockets().SetEvent(ws::EventDescriptor(event))) return 1;
    lastError = kInvalidHandle;
    return 0;
}

int32_t EventSelect(ws::SOCKET s, ws::WSAEVENT event, int32_t networkEvents) {
    return Outcome(Sockets().Select(s, ws::EventDescriptor(event), networkEvents));
}

int32_t EnumNetworkEvents(ws::SOCKET s, ws::WSAEVENT event, ws::NetworkEvents* events) {
    if (!events) return Fail(WSAEFAULT);
    return Outcome(Sockets().Enumerate(s, ws::EventDescriptor(event), *events));
}

uint32_t WaitForMultipleEvents(uint32_t count, const ws::WSAEVENT* events, BOOL32 waitAll,
                               uint32_t timeoutMs) {
    // At most 64 events can be waited on.
    if (count == 0 || count > 64 || !events) {
        lastError = WSAEINVAL;
        return ws::kWaitFailed;
    }
    std::vector<int> handles;
    for (uint32_t i = 0; i < count; ++i) {
        handles.push_back(ws::EventDescriptor(events[i]));
        // Every handle is checked before waiting, and a single unknown one fails the whole call.
        if (!Sockets().IsEvent(handles.back())) {
            lastError = kInvalidHandle;
            return ws::kWaitFailed;
        }
    }
    // An infinite wait becomes -1; other waits are clamped to INT32_MAX so the cast to int never
    // turns negative.
    const int timeout = timeoutMs == ws::kWaitInfinite
                            ? -1
                            : static_cast<int>(std::min<uint32_t>(timeoutMs, INT32_MAX));
    const int r = WaitForEvents(handles.data(), static_cast<int>(count), waitAll != 0, timeout);
    // r is the index of the signalled event, so event 2 gives kWaitEvent0 + 2.
    if (r >= 0) return ws::kWaitEvent0 + static_cast<uint32_t>(r);
    if (r == -1) return ws::kWaitTimeout;
    lastError = kInvalidHandle;
    return ws::kWaitFailed;
}

int32_t AddressToString(const void* address, uint32_t length, char* text, uint32_t* textLength) {
    if (!address || !text || !textLength || length < sizeof(ws::SockAddrBth))
        return Fail(WSAEFAULT);
    ws::SockAddrBth sa;
    std::memcpy(&sa, address, sizeof sa);
    if (sa.Family != ws::kAfBth) return Fail(WSAEINVAL);
    const TBFAddress a = AddressFromValue(sa.Address);
    char s[24];
    // Bytes are printed from the highest index down, in parentheses: 19 characters plus the NUL
    // makes 20, which fits in s.
    std::snprintf(s, sizeof s, "(%02X:%02X:%02X:%02X:%02X:%02X)", a[5], a[4], a[3], a[2], a[1],
                  a[0]);
    const size_t needed = std::strlen(s) + 1;
    // A text buffer that is too small gets the needed size written back together with WSAEFAULT.
    if (*textLength < needed) {
        *textLength = static_cast<uint32_t>(needed);
        return Fail(WSAEFAULT);
    }
    std::memcpy(text, s, needed);
    *textLength = static_cast<uint32_t>(needed);
    return 0;
}

size_t QueryResultSize(const LookupResult& r) {
    const uint64_t value = r.Remote ? AddressValue(*r.Remote) : 0;
    return LayoutQueryResult(r.Name, r.Remote ? &value : nullptr, r.Blob, nullptr, 0);
}

int32_t LookupNext(void* lookup, uint32_t* bufferLength, ws::QuerySet* results) {
    auto* l = static_cast<Lookup*>(lookup);
    if (!l || !bufferLength) return Fail(WSAEINVAL);
    if (l->Next >= l->Results.size()) return Fail(kWsaENoMore);
    const LookupResult& r = l->Results[l->Next];
    // The address value is copied to a local so the layout can take it by pointer, with null
    // meaning no remote address.
    const uint64_t value = r.Remote ? AddressValue(*r.Remote) : 0;
    const uint64_t* remote = r.Remote ? &value : nullptr;
    const size_t needed = QueryResultSize(r);
    // A buffer that is too small leaves Next unchanged, so the same result is offered on the next
    // call.
    if (!results || *bufferLength < needed) {
        // Too small: say how much is needed and keep this result for the next try.
        *bufferLength = static_cast<uint32_t>(needed);
        return Fail(WSAEFAULT);
    }
    LayoutQueryResult(r.Name, remote, r.Blob, reinterpret_cast<uint8_t*>(results), *bufferLength);
    // Next advances only after a result has been written.
    ++l->Next;
    return 0;
}

int32_t LookupEnd(void* lookup) {
    // The lookup is freed here and must not be used afterwards; a null lookup is allowed.
    delete static_cast<Lookup*>(lookup);
    return 0;
}

} // namespace tumoli::winsock
