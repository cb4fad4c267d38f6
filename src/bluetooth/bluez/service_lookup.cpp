#include "bluetooth/bluez/service_lookup.h"

#include "bluetooth/bluez/bluez_discovery.h"
#include "bluetooth/bluez/ms_records.h"
#include "bluetooth/bluez/stack_settings.h"
#include "bluetooth/stack/stack_abi.h"

#include <cstring>
#include <map>
#include <mutex>

namespace tumoli::bluez {
namespace {

namespace ws = bluetooth::abi::ws;

std::mutex cacheMutex;
std::map<uint64_t, std::vector<std::vector<uint8_t>>>& RecordCache() {
    static std::map<uint64_t, std::vector<std::vector<uint8_t>>> cache;
    return cache;
}

size_t Align8(size_t n) {
    return (n + 7) & ~size_t{7};
}

} // namespace

int32_t LookupDevices(bool fresh, std::vector<LookupResult>& out) {
    std::optional<std::vector<BluezDevice>> devices;
    if (fresh) {
        devices = FreshInquiry(InquiryMs());
    } else if (const auto inventory = ReadInventory()) {
        if (inventory->Radios().empty()) return kWsaServiceNotFound;
        devices = inventory->KnownDevices();
    }
    if (!devices) return kWsaServiceNotFound;
    for (const auto& d : *devices)
        out.push_back({CodePageName(d.Name), d.Address, {}});
    return 0;
}

int32_t LookupServices(const BdAddr& device, bool fresh, std::vector<LookupResult>& out,
                       const SdpLimits& limits) {
    std::vector<std::vector<uint8_t>> records;
    bool cached = false;
    if (!fresh) {
        std::lock_guard lock(cacheMutex);
        const auto it = RecordCache().find(AddressValue(device));
        if (it != RecordCache().end()) {
            records = it->second;
            cached = true;
        }
    }
    if (!cached) {
        SdpSearchResult r = SearchDevice(*CurrentSocketFactory(), device, limits);
        if (r.Outcome != SdpOutcome::Done) return kWsaServiceNotFound;
        records = std::move(r.Records);
        std::lock_guard lock(cacheMutex);
        RecordCache()[AddressValue(device)] = records;
    }
    for (auto& blob : records)
        out.push_back({{}, std::nullopt, std::move(blob)});
    return 0;
}

size_t LayoutLookupResult(const LookupResult& r, uint8_t* buffer, size_t size) {
    size_t at = sizeof(ws::QuerySet);
    const size_t nameAt = at;
    at = Align8(at + r.Name.size() + 1);
    const size_t csAt = at, sockAt = Align8(csAt + sizeof(ws::CsAddrInfo));
    if (r.Remote) at = Align8(sockAt + sizeof(ws::SockAddrBth));
    const size_t blobAt = at, dataAt = blobAt + sizeof(ws::Blob);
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

} // namespace tumoli::bluez
