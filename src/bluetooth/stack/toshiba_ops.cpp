/*
 * Drives the Toshiba stack: loading and releasing its API, reading the local radio, listing
 * devices from the cache or a fresh inquiry, and searching a device's services. Asynchronous calls
 * write into heap ToshibaCells and post to a ToshibaCompletion window; on time-out the cells go to
 * AbandonToshibaCells instead of being freed. Buffers the stack allocates are released with
 * MemFree or FreeAnalyzedList; in service searches StackBlocks' destructor does this on every
 * return. A service search builds an L2CAP pattern, gets raw records from the cache or over SDP,
 * has the stack analyze them, then reads each service's channel.
 */
#include "bluetooth/stack/error_texts.h"
#include "bluetooth/stack/name_text.h"
#include "bluetooth/stack/stack_ops.h"
#include "bluetooth/stack/stack_records.h"
#include "bluetooth/stack/toshiba_completion.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace tumoli::bluetooth {

using namespace abi::toshiba;

// The name carries the calling thread's id as eight hex digits; for example, id 1234 gives
// KestBT000004D2, and 14 characters plus terminator fit in 24.
std::string ToshibaApplicationName() {
    char buf[24];
    std::snprintf(buf, sizeof buf, "KestBT%08X", static_cast<unsigned>(::gettid()));
    return buf;
}

// Opening the API is not enough: the manager must start and local info must be readable, or the
// API is closed again and the stack is not kept.
bool LoadToshiba(StackLoading& loading) {
    auto ts = loading.Provider.OpenToshiba();
    if (!ts) return false;
    int32_t status = 0;
    if (!ts->OpenApi(loading.Window, ToshibaApplicationName(), status)) return false;
    LocalInfo info{};
    if (!ts->ExecBtMng(status) || !ts->GetLocalInfo2(info, status)) {
        ts->CloseApi(status);
        return false;
    }
    loading.Stacks.Toshiba = std::move(ts);
    return true;
}

void ReleaseToshiba(TBFAPI& api) {
    int32_t status = 0;
    api.Toshiba().CloseApi(status);
}

namespace {

// A stack-allocated device list: `count` records from `records`.
std::vector<ToshibaFound> DevicesFrom(const uint8_t* records, uint32_t count) {
    // The byte length is count times the record size, taken in size_t.
    return DecodeToshibaDevices(ByteSpan(records, size_t{count} * sizeof(RemoteDevice)), count);
}

// Builds one device per found record on the given radio. remembered marks cache results, and
// services, when set, fills each device's list from the device just built.
TBFBluetoothDevices MakeDevices(const std::vector<ToshibaFound>& found,
                                const TBFBluetoothRadio& radio, bool remembered,
                                const ServicesFor& services) {
    TBFBluetoothDevices devices;
    for (const auto& f : found) {
        TBFBluetoothDevice d(radio);
        d.Address = AddressToText(f.Address);
        d.AddressValue = AddressToInt64(f.Address);
        d.ClassOfDevice = f.ClassOfDevice;
        d.Name = f.Name;
        d.Remembered = remembered;
        if (services) d.Services = services(d);
        devices.push_back(std::move(d));
    }
    return devices;
}

// Frees what the stack allocated for one service search, whatever happens.
struct StackBlocks {
    ToshibaStack& ts;
    uint8_t* pattern = nullptr;
    uint8_t* attributes = nullptr;
    uint8_t* result = nullptr;
    uint8_t* analyzed = nullptr;
    // The analyzed list has its own free call and the other three use MemFree; null members are
    // skipped, so any early return frees exactly what was allocated.
    ~StackBlocks() {
        if (analyzed) ts.FreeAnalyzedList(analyzed);
        for (uint8_t* p : {pattern, attributes, result})
            if (p) ts.MemFree(p);
    }
};

} // namespace

void ToshibaRadios(TBFAPI& api, TBFBluetoothRadios& radios) {
    auto& ts = api.Toshiba();
    LocalInfo info{};
    int32_t status = 0;
    // On failure the status goes to CheckToshibaResult and no radio is appended.
    if (!ts.GetLocalInfo2(info, status)) {
        CheckToshibaResult(status);
        return;
    }
    TBFBluetoothRadio radio = DecodeToshibaLocalInfo(BytesOf(info));
    uint32_t cod = 0;
    // Class and name are optional: a failed call keeps the decoded defaults. Only the low 24 bits
    // are kept, so 0xFF5A020C becomes 0x5A020C.
    if (ts.GetClassOfDevice(cod, status)) radio.ClassOfDevice = cod & 0xFFFFFF;
    uint8_t name[kLocalNameSize] = {};
    if (ts.GetLocalDeviceName(name, status))
        radio.Name = CleanName(Utf8Text(ReadTextField(ByteSpan(name), 0, sizeof name)));
    radios.push_back(std::move(radio));
}

TBFBluetoothDevices ToshibaInquiry(TBFAPI& api, const TBFBluetoothRadio& radio, bool useCache,
                                   const ServicesFor& services) {
    auto& ts = api.Toshiba();
    if (useCache) {
        uint32_t count = 0;
        uint8_t* list = nullptr;
        int32_t status = 0;
        // A failed call or a null list yields no devices. The cached list is a bare record array,
        // with no count in front.
        if (!ts.GetRemoteDeviceList2(count, list, status) || !list) return {};
        const auto found = DevicesFrom(list, count);
        ts.MemFree(list);
        return MakeDevices(found, radio, true, services);
    }

    // The cells are on the heap so they can outlive this call if the wait times out.
    auto cells = std::make_unique<ToshibaCells>();
    ToshibaCompletion done(BFM_TOSHIBA_INQUIRY);
    if (!ts.DiscoverRemoteDevice2(&cells->List, &cells->Status, done.Window(), BFM_TOSHIBA_INQUIRY))
        return {};
    if (!done.Wait(api.ToshibaInquiryTimeoutMs)) {
        AbandonToshibaCells(std::move(cells));
        return {};
    }
    std::vector<ToshibaFound> found;
    if (cells->List) {
        if (cells->Status >= 0) {
            uint32_t count = 0;
            // A fresh inquiry list starts with a 32-bit record count, copied out with memcpy, and
            // the records follow it.
            std::memcpy(&count, cells->List, sizeof count);
            found = DevicesFrom(cells->List + sizeof count, count);
        }
        // The list is freed even when the status reports failure.
        ts.MemFree(cells->List);
    }
    return MakeDevices(found, radio, false, services);
}

TBFBluetoothServices ToshibaServices(TBFAPI& api, const std::string& address, bool useCache) {
    auto& ts = api.Toshiba();
    // The stack takes device addresses in reversed byte order.
    const TBFAddress reversed = ReverseAddress(TextToAddress(address));
    StackBlocks blocks{ts};
    int32_t status = 0;

    // The pattern is the 128-bit form of the L2CAP UUID, so any service running over L2CAP
    // matches.
    UuidEntry entry{};
    entry.Bits = 128;
    const auto l2cap = UUIDToBytes(UUIDFromShort(kL2capUuid16));
    std::memcpy(entry.Value, l2cap.data(), 16);
    uint32_t patternLength = 0, attributesLength = 0;
    if (!ts.MakeServiceSearchPattern2(entry, patternLength, blocks.pattern, status)) return {};
    if (!ts.MakeAttributeIdList2(kAttrMaskForServices, attributesLength, blocks.attributes, status))
        return {};
    // A null block gives an empty span, whatever length the stack reported.
    const ByteSpan pattern(blocks.pattern, blocks.pattern ? patternLength : 0);
    const ByteSpan attributes(blocks.attributes, blocks.attributes ? attributesLength : 0);

    bool ok = false;
    uint32_t resultLength = 0;
    if (useCache) {
        // The cached path reads the stack's SDDB and writes blocks.result directly.
        ok = ts.ServiceSearchAttributeSddb2(reversed, pattern, attributes, resultLength,
                                            blocks.result, status);
    } else {
        auto cells = std::make_unique<ToshibaCells>();
        bool late = false; // a completion may still come: the cells stay the stack's
        ToshibaCompletion connected(BFM_TOSHIBA_SDP_CONNECT);
        if (ts.ConnectSdp(reversed, &cells->Handle, &cells->Status, connected.Window(),
                          BFM_TOSHIBA_SDP_CONNECT)) {
            // A connect time-out skips the search, but the disconnect below still runs.
            if (!connected.Wait(api.ToshibaSdpTimeoutMs)) {
                late = true;
            } else if (cells->Status >= 0) {
                ToshibaCompletion searched(BFM_TOSHIBA_SDP_SEARCH);
                if (ts.ServiceSearchAttribute2(cells->Handle, pattern, attributes,
                                               &cells->ResultLength, &cells->Result, &cells->Status,
                                               searched.Window(), BFM_TOSHIBA_SDP_SEARCH)) {
                    if (searched.Wait(api.ToshibaSdpTimeoutMs))
                        ok = cells->Status >= 0;
                    else
                        late = true;
                }
            }
            // The disconnect follows every connect the stack accepted, even one that failed or
            // timed out. A pumping pause comes before the refresh.
            int32_t s = 0;
            ts.DisconnectSdp(cells->Handle, s);
            PumpingPause(api.ToshibaSdpPauseMs);
        }
        // The refresh has its own cells, so its time-out abandons only those. Its list is freed
        // and never read.
        auto refreshCells = std::make_unique<ToshibaCells>();
        ToshibaCompletion refreshed(BFM_TOSHIBA_SDDB_REFRESH);
        if (ts.RefreshSddb2(reversed, &refreshCells->List, &refreshCells->Status,
                            refreshed.Window(), BFM_TOSHIBA_SDDB_REFRESH)) {
            if (refreshed.Wait(api.ToshibaSdpTimeoutMs)) {
                if (refreshCells->List) ts.MemFree(refreshCells->List);
            } else {
                AbandonToshibaCells(std::move(refreshCells));
            }
        }
        PumpingPause(api.ToshibaSdpPauseMs);
        // Late cells may still receive a result pointer, so nothing in them is used or freed.
        if (late) {
            AbandonToshibaCells(std::move(cells));
            return {};
        }
        // The result buffer passes to StackBlocks, which frees it on return.
        blocks.result = cells->Result;
        resultLength = cells->ResultLength;
    }
    if (!ok || !blocks.result) return {};

    if (!ts.AnalyzeServiceAttributeLists2(
            kAttrMaskForServices, ByteSpan(blocks.result, resultLength), blocks.analyzed, status) ||
        !blocks.analyzed)
        return {};
    const auto header =
        ReadField<AnalyzedListHeader>(ByteSpan(blocks.analyzed, sizeof(AnalyzedListHeader)), 0);
    // The span covers the header, or the header's ByteLength when that is larger. The block's
    // address lets the decoder resolve the pointers inside it.
    const ByteSpan list(blocks.analyzed, std::max<size_t>(sizeof header, header.ByteLength));
    TBFBluetoothServices out;
    for (auto& a : DecodeToshibaAnalyzed(list, reinterpret_cast<uintptr_t>(blocks.analyzed))) {
        for (const auto& p : a.Protocols) {
            ProtocolParameter parameter{};
            parameter.Size = sizeof parameter;
            int32_t s = 0;
            // Parameters the stack cannot analyze are skipped. The first one with a channel sets
            // it; otherwise the service keeps its default channel.
            if (!ts.AnalyzeProtocolParameter2(p, parameter, s)) continue;
            if (const auto channel = DecodeToshibaChannel(BytesOf(parameter))) {
                a.Service.Channel = *channel;
                break;
            }
        }
        // Every analyzed service is returned, with or without a class or channel.
        out.push_back(std::move(a.Service));
    }
    return out;
}

} // namespace tumoli::bluetooth
