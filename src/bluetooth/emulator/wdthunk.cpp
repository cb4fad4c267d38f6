// The WidComm thunk over the emulated world: "wdthunk.so".

#include "bluetooth/emulator/world_core.h"
#include "bluetooth/stack/stack_entry_points.h"

#include <cstring>
#include <thread>

using namespace tumoli::emulator;
namespace wd = tumoli::bluetooth::abi::widcomm;
using tumoli::bluetooth::abi::BOOL32;

namespace {
constexpr StackKind kStack = StackKind::WidComm;
constexpr uint8_t kBondFailed = 1, kBondNoDevice = 2;

WorldCore& Core() {
    return WorldCore::Get();
}
bool Failing(const char* name) {
    return Core().Fault(kStack, name).has_value();
}
const Radio* RadioLocked() {
    return Core().FirstRadio(kStack);
}
Address AddressOf(const uint8_t* a) {
    Address out;
    std::memcpy(out.data(), a, 6);
    return out;
}
} // namespace

extern "C" {

BOOL32 WD_InitDLL() {
    Core().Refresh();
    return 1;
}
void WD_FreeDLL() {}

BOOL32 WD_IsStackServerUp() {
    if (Failing("WD_IsStackServerUp")) return 0;
    std::lock_guard lock(Core().Mutex());
    const Radio* r = RadioLocked();
    return r && !r->NotStarted;
}

BOOL32 WD_IsDeviceReady() {
    if (Failing("WD_IsDeviceReady")) return 0;
    std::lock_guard lock(Core().Mutex());
    const Radio* r = RadioLocked();
    return r && !r->NotReady;
}

BOOL32 WD_GetLocalDeviceVersionInfo(wd::VersionInfo* info) {
    if (!info || Failing("WD_GetLocalDeviceVersionInfo")) return 0;
    std::lock_guard lock(Core().Mutex());
    const Radio* r = RadioLocked();
    if (!r) return 0;
    std::memcpy(info->Address, r->Addr.data(), 6);
    info->Manufacturer = r->Manufacturer;
    info->LmpSubversion = r->Subversion;
    return 1;
}

BOOL32 WD_GetLocalDeviceName(char name[wd::kLocalNameSize]) {
    if (!name || Failing("WD_GetLocalDeviceName")) return 0;
    std::lock_guard lock(Core().Mutex());
    const Radio* r = RadioLocked();
    if (!r) return 0;
    CopyText(name, wd::kLocalNameSize, r->Name);
    return 1;
}

BOOL32 WD_Inquiry(wd::InquiryBlock* block, BOOL32 useCache) {
    if (!block || Failing("WD_Inquiry")) return 0;
    if (!useCache) {
        const int ms = Core().InquiryMs();
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    std::lock_guard lock(Core().Mutex());
    uint32_t n = 0;
    for (const Device* d : Core().DevicesInReach(useCache != 0)) {
        if (n == wd::kMaxRecords) break;
        wd::DeviceRecord& rec = block->Records[n++];
        std::memset(&rec, 0, sizeof rec);
        std::memcpy(rec.Address, d->Addr.data(), 6);
        rec.ClassOfDevice[0] = static_cast<uint8_t>(d->ClassOfDevice >> 16);
        rec.ClassOfDevice[1] = static_cast<uint8_t>(d->ClassOfDevice >> 8);
        rec.ClassOfDevice[2] = static_cast<uint8_t>(d->ClassOfDevice);
        CopyText(rec.Name, sizeof rec.Name, d->Name);
        rec.Paired = d->Paired;
        rec.Connected = d->Connected;
    }
    block->Count = n;
    return 1;
}

BOOL32 WD_Discovery(const uint8_t address[6], wd::ServiceBlock* block, uint32_t) {
    if (!address || !block || Failing("WD_Discovery")) return 0;
    const int ms = Core().SdpMs();
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    std::lock_guard lock(Core().Mutex());
    const Device* d = Core().FindDevice(AddressOf(address));
    if (!d) return 0;
    uint32_t n = 0;
    for (const auto& s : d->Services) {
        if (n == wd::kMaxRecords) break;
        wd::ServiceRecord& rec = block->Records[n++];
        std::memset(&rec, 0, sizeof rec);
        // GUID layout: the first three fields little-endian.
        const auto& u = s.Uuid;
        rec.Uuid.Data1 = uint32_t{u[0]} << 24 | uint32_t{u[1]} << 16 | uint32_t{u[2]} << 8 | u[3];
        rec.Uuid.Data2 = static_cast<uint16_t>(u[4] << 8 | u[5]);
        rec.Uuid.Data3 = static_cast<uint16_t>(u[6] << 8 | u[7]);
        std::memcpy(rec.Uuid.Data4, u.data() + 8, 8);
        rec.Channel = s.Channel;
        CopyText(rec.Name, sizeof rec.Name, s.Name);
    }
    block->Count = n;
    return 1;
}

BOOL32 WD_BondQuery(const uint8_t address[6]) {
    if (!address) return 0;
    std::lock_guard lock(Core().Mutex());
    const Device* d = Core().FindDevice(AddressOf(address));
    return d && d->Paired;
}

uint8_t WD_Bond(const uint8_t address[6], const char* pin) {
    if (!address || !pin) return kBondFailed;
    if (const auto f = Core().Fault(kStack, "WD_Bond")) return static_cast<uint8_t>(*f);
    {
        std::lock_guard lock(Core().Mutex());
        const Device* d = Core().FindDevice(AddressOf(address));
        if (!d) return kBondNoDevice;
        if (d->Paired) return wd::kBondAlreadyBonded;
    }
    return Core().OfferPin(AddressOf(address), pin) ? wd::kBondSuccess : kBondFailed;
}

// Serial-port connections are not emulated yet: they fail cleanly.
BOOL32 WD_CreateCOMPortAssociation(const uint8_t[6], const uint32_t[4], const char*, uint32_t,
                                   uint16_t, uint16_t* comPort) {
    if (comPort) *comPort = 0;
    return 0;
}
BOOL32 WD_RemoveCOMPortAssociation(uint16_t) {
    return 0;
}
BOOL32 WD_IsRemoteDeviceConnected(const uint8_t[6]) {
    return 0;
}

// Entry points the layer never calls.
BOOL32 WD_SetLocalDeviceName() {
    return 0;
}
BOOL32 WD_OpenServer() {
    return 0;
}
BOOL32 WD_CloseServer() {
    return 0;
}
BOOL32 WD_Write() {
    return 0;
}
BOOL32 WD_UnBond() {
    return 0;
}
BOOL32 WD_GetRemoteAddr() {
    return 0;
}
BOOL32 WD_GetConnectionStats() {
    return 0;
}
uint32_t WD_GetVersion() {
    return 0x0100;
}

} // extern "C"

static_assert(std::is_same_v<decltype(&WD_InitDLL), wd::InitDllFn>);
static_assert(std::is_same_v<decltype(&WD_FreeDLL), wd::FreeDllFn>);
static_assert(std::is_same_v<decltype(&WD_IsStackServerUp), wd::IsStackServerUpFn>);
static_assert(std::is_same_v<decltype(&WD_IsDeviceReady), wd::IsDeviceReadyFn>);
static_assert(
    std::is_same_v<decltype(&WD_GetLocalDeviceVersionInfo), wd::GetLocalDeviceVersionInfoFn>);
static_assert(std::is_same_v<decltype(&WD_GetLocalDeviceName), wd::GetLocalDeviceNameFn>);
static_assert(std::is_same_v<decltype(&WD_Inquiry), wd::InquiryFn>);
static_assert(std::is_same_v<decltype(&WD_Discovery), wd::DiscoveryFn>);
static_assert(std::is_same_v<decltype(&WD_BondQuery), wd::BondQueryFn>);
static_assert(std::is_same_v<decltype(&WD_Bond), wd::BondFn>);
static_assert(
    std::is_same_v<decltype(&WD_CreateCOMPortAssociation), wd::CreateComPortAssociationFn>);
