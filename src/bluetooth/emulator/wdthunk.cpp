// The WidComm thunk over the emulated world: "wdthunk.so".

#include "bluetooth/emulator/guid_bytes.h"
#include "bluetooth/emulator/link_connect.h"
#include "bluetooth/emulator/virtual_com_port.h"
#include "bluetooth/emulator/world_core.h"
#include "bluetooth/stack/stack_entry_points.h"

#include <cstring>
#include <map>
#include <thread>
#include <unistd.h>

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
TBFAddress AddressOf(const uint8_t* a) {
    TBFAddress out;
    std::memcpy(out.data(), a, 6);
    return out;
}

// The stack numbers its virtual ports from here.
constexpr int kFirstComPort = 3;

struct Association {
    TBFAddress Device;
    std::unique_ptr<VirtualComPort> Port;
};
std::mutex associationsMutex;
std::map<uint16_t, Association> associations;

std::optional<int> ChannelOf(const TBFAddress& a, const UuidBytes& uuid, const std::string& name,
                             uint16_t shortUuid) {
    std::lock_guard lock(Core().Mutex());
    const Device* d = Core().FindDevice(a);
    if (!d) return std::nullopt;
    for (int pass = 0; pass < 3; ++pass)
        for (const auto& s : d->Services)
            if (pass == 0   ? s.Uuid == uuid && s.Name == name
                : pass == 1 ? s.Uuid == uuid
                            : s.Short == shortUuid)
                return s.Channel;
    return std::nullopt;
}
} // namespace

extern "C" {

BOOL32 WD_InitDLL() {
    Core().Refresh();
    return 1;
}
// The library's associations end with it.
void WD_FreeDLL() {
    std::map<uint16_t, Association> ending;
    std::lock_guard lock(associationsMutex);
    ending.swap(associations);
}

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
        rec.Uuid = GuidOf(s.Uuid);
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

// Associates a virtual COM port with the device's service and connects it:
// the port number in *comPort. The service is the device's one with that
// class UUID (four 32-bit words of the GUID memory layout) and name, else
// the first of that class, else the first with that 16-bit class. Blocks
// while the link comes up; false when the service is missing or the link
// cannot be made. The stack asks nobody for a PIN: a link that must be
// authenticated or encrypted (security 0x10 or 0x20, or a device that asks)
// needs a bond made before with WD_Bond.
BOOL32 WD_CreateCOMPortAssociation(const uint8_t address[6], const uint32_t uuid[4],
                                   const char* serviceName, uint32_t security, uint16_t shortUuid,
                                   uint16_t* comPort) {
    Core().Refresh(); // a world file changed since: its links count now
    if (!address || !uuid || !comPort || Failing("WD_CreateCOMPortAssociation")) return 0;
    const TBFAddress a = AddressOf(address);
    tumoli::bluetooth::abi::Guid guid;
    std::memcpy(&guid, uuid, sizeof guid);
    const std::string name = serviceName ? serviceName : "";
    const auto channel = ChannelOf(a, BytesOf(guid), name, shortUuid);
    if (!channel) return 0;
    Core().WaitWhileHung(a, *channel);
    // Encryption needs a link key as much as authentication does.
    if (!Core().Authenticate(kStack, a,
                             security & (wd::kSecurityAuthenticate | wd::kSecurityEncrypt)))
        return 0;
    Link link;
    if (!Core().LinkOf(a, *channel, link)) return 0;
    const int remote = OpenLink(link, true);
    if (remote < 0) return 0;
    std::string error;
    auto port = VirtualComPort::Publish(kFirstComPort, false, error);
    if (!port) {
        ::close(remote);
        return 0;
    }
    if (!port->Attach(remote, link.Fault)) return 0;
    const auto number = static_cast<uint16_t>(port->Number());
    std::lock_guard lock(associationsMutex);
    associations.emplace(number, Association{a, std::move(port)});
    *comPort = number;
    return 1;
}

// Ends the association: what the program wrote still reaches the phone,
// then the link and the port go.
BOOL32 WD_RemoveCOMPortAssociation(uint16_t comPort) {
    std::unique_ptr<VirtualComPort> port;
    std::lock_guard lock(associationsMutex);
    const auto it = associations.find(comPort);
    if (it == associations.end()) return 0;
    port = std::move(it->second.Port);
    associations.erase(it);
    return 1;
}

// True while a link of an association to the device is up.
BOOL32 WD_IsRemoteDeviceConnected(const uint8_t address[6]) {
    if (!address) return 0;
    const TBFAddress a = AddressOf(address);
    std::lock_guard lock(associationsMutex);
    for (const auto& [number, association] : associations)
        if (association.Device == a && association.Port->Connected()) return 1;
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
static_assert(
    std::is_same_v<decltype(&WD_RemoveCOMPortAssociation), wd::RemoveComPortAssociationFn>);
static_assert(std::is_same_v<decltype(&WD_IsRemoteDeviceConnected), wd::IsRemoteDeviceConnectedFn>);
