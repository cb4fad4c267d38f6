/*
 * Answers Winsock lookups. LookupDevices takes devices from a fresh inquiry or from the known
 * inventory. LookupServices takes a device's service records from a per-address cache, or runs an
 * SDP search on a fresh lookup or a cache miss and lets its records replace the cached ones.
 * Either way the records pass through ServiceResults and are appended to the caller's list.
 */
#include "bluetooth/bluez/service_lookup.h"

#include "bluetooth/bluez/bluez_discovery.h"
#include "bluetooth/bluez/ms_records.h"
#include "bluetooth/bluez/stack_settings.h"

#include <cstring>
#include <map>
#include <mutex>

namespace tumoli::bluez {
namespace {

namespace ws = bluetooth::abi::ws;

// Guards the cache only; the SDP search itself runs without it, so a slow device does not hold up
// lookups of others.
std::mutex cacheMutex;
std::map<uint64_t, std::vector<std::vector<uint8_t>>>& RecordCache() {
    static std::map<uint64_t, std::vector<std::vector<uint8_t>>> cache;
    return cache;
}

} // namespace

std::vector<LookupResult> ServiceResults(std::vector<std::vector<uint8_t>> records) {
    std::vector<LookupResult> out;
    for (auto& blob : records) {
        // A service result has no name and no address, only the raw record.
        LookupResult result{{}, std::nullopt, std::move(blob)};
        if (winsock::QueryResultSize(result) <= ws::kServiceResultBufferLimit)
            out.push_back(std::move(result));
    }
    return out;
}

int32_t LookupDevices(bool fresh, std::vector<LookupResult>& out) {
    std::optional<std::vector<BluezDevice>> devices;
    if (fresh) {
        devices = FreshInquiry(InquiryMs());
    } else if (const auto inventory = ReadInventory()) {
        // An inventory without a radio counts as not found, as does no inventory at all, which
        // leaves devices empty.
        if (inventory->Radios().empty()) return kWsaServiceNotFound;
        devices = inventory->KnownDevices();
    }
    if (!devices) return kWsaServiceNotFound;
    for (const auto& d : *devices)
        out.push_back({InstanceName(d.Name), d.Address, {}});
    return 0;
}

int32_t LookupServices(const TBFAddress& device, bool fresh, std::vector<LookupResult>& out,
                       const SdpLimits& limits) {
    std::vector<std::vector<uint8_t>> records;
    bool cached = false;
    if (!fresh) {
        std::lock_guard lock(cacheMutex);
        const auto it = RecordCache().find(AddressValue(device));
        if (it != RecordCache().end()) {
            // A copy taken under the lock, so later writes to the cache cannot change it.
            records = it->second;
            cached = true;
        }
    }
    if (!cached) {
        // No bonding first: a service search needs none, and the link
        // after it bonds if the phone is not paired.
        SdpSearchResult r =
            SearchDevice(*CurrentSocketFactory(), device, limits, LinkSource(device));
        // A failed search leaves any cached records for the device untouched.
        if (r.Outcome != SdpOutcome::Done) return kWsaServiceNotFound;
        records = std::move(r.Records);
        std::lock_guard lock(cacheMutex);
        RecordCache()[AddressValue(device)] = records;
    }
    for (auto& result : ServiceResults(std::move(records)))
        out.push_back(std::move(result));
    return 0;
}

} // namespace tumoli::bluez
