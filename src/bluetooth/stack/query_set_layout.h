#pragma once
// One result of a Winsock Bluetooth lookup as the socket stack hands it
// over: a query set followed, in the caller's buffer, by what it points to
// (the instance name, the device's socket address, a raw SDP record), the
// pointers being the buffer's own addresses. For the stack libraries that
// play that stack; the layer reads such results (ms_ops).

#include "bluetooth/stack/stack_abi.h"

#include <cstring>
#include <optional>
#include <span>
#include <string_view>

namespace tumoli::bluetooth::abi::ws {

// The size the result needs; written only when that fits in `size`.
inline size_t LayoutQueryResult(std::string_view name, std::optional<uint64_t> remoteAddress,
                                std::span<const uint8_t> blob, uint8_t* buffer, size_t size) {
    const auto align8 = [](size_t n) { return (n + 7) & ~size_t{7}; };
    size_t at = sizeof(QuerySet);
    const size_t nameAt = at;
    at = align8(at + name.size() + 1);
    const size_t csAt = at, sockAt = at + sizeof(CsAddrInfo);
    if (remoteAddress) at = align8(sockAt + sizeof(SockAddrBth));
    const size_t blobAt = at, dataAt = at + sizeof(Blob);
    if (!blob.empty()) at = dataAt + blob.size();
    if (!buffer || at > size) return at;

    const auto base = reinterpret_cast<uintptr_t>(buffer);
    std::memset(buffer, 0, at);
    QuerySet q{};
    q.Size = sizeof q;
    q.NameSpace = kNsBth;
    std::memcpy(buffer + nameAt, name.data(), name.size());
    q.ServiceInstanceName = base + nameAt;
    if (remoteAddress) {
        SockAddrBth sa{};
        sa.Family = kAfBth;
        sa.Address = *remoteAddress;
        std::memcpy(buffer + sockAt, &sa, sizeof sa);
        CsAddrInfo cs{};
        cs.RemoteAddr.Sockaddr = base + sockAt;
        cs.RemoteAddr.Length = sizeof sa;
        cs.SocketType = kSockStream;
        cs.Protocol = kBthProtoRfcomm;
        std::memcpy(buffer + csAt, &cs, sizeof cs);
        q.NumberOfCsAddrs = 1;
        q.CsAddrs = base + csAt;
    }
    if (!blob.empty()) {
        Blob b{};
        b.Size = static_cast<uint32_t>(blob.size());
        b.Data = base + dataAt;
        std::memcpy(buffer + blobAt, &b, sizeof b);
        std::memcpy(buffer + dataAt, blob.data(), blob.size());
        q.Blob = base + blobAt;
    }
    std::memcpy(buffer, &q, sizeof q);
    return at;
}

} // namespace tumoli::bluetooth::abi::ws
