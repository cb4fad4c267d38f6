// The BlueSoleil stack over the emulated world: "btfunc.so".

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
namespace bs = tumoli::bluetooth::abi::bluesoleil;
using tumoli::bluetooth::abi::BOOL32;

namespace {

constexpr StackKind kStack = StackKind::BlueSoleil;
// Result codes the stack hands back; success is 1 and general failure 0, the value the unsupported
// entry points return.
constexpr uint32_t kGeneralFailure = 0, kSuccess = 1, kSystemError = 2, kNotReady = 3,
                   kAuthenticationFailed = 5, kAlreadyConnected = 7, kConnectionMissing = 8,
                   kParameterError = 9, kServiceMissing = 10, kDeviceMissing = 11;
// The stack numbers its virtual ports from here.
constexpr int kFirstComPort = 3;

// Guards initialised, started and pinCallback; where both are held, it is taken before the world's
// mutex.
std::mutex stateMutex;
bool initialised = false;
// Set at initialisation from the first radio's NotStarted, or by BT_StartBluetooth; both flags
// must hold for the stack to count as started.
bool started = false;
bs::PinCallback pinCallback = nullptr;

// One open serial-port connection; destroying it destroys its virtual COM port.
struct Connection {
    TBFAddress Device;
    int Channel;
    std::unique_ptr<VirtualComPort> Port;
};
std::mutex connectionsMutex;
// Keyed by the handle given to the program; handles count up from 1.
std::map<uint32_t, Connection> connections;
uint32_t nextConnection = 1;

WorldCore& Core() {
    return WorldCore::Get();
}

// A fault set in the world for this entry point, as the result code to return in place of the
// call; nothing when the call should run.
std::optional<uint32_t> Fault(const char* name) {
    if (const auto f = Core().Fault(kStack, name)) return static_cast<uint32_t>(*f);
    return std::nullopt;
}

// Ready only when the stack's first radio exists and is not marked not ready.
bool RadioReady() {
    std::lock_guard lock(Core().Mutex());
    const Radio* r = Core().FirstRadio(kStack);
    return r && !r->NotReady;
}

void Sleep(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The class of device as three bytes, least significant first: 0x5A020C becomes 0C 02 5A.
void FillClass(uint8_t out[3], uint32_t cod) {
    out[0] = static_cast<uint8_t>(cod);
    out[1] = static_cast<uint8_t>(cod >> 8);
    out[2] = static_cast<uint8_t>(cod >> 16);
}

// The RFCOMM channel a connect asks for: the record's own channel when the
// device offers a service there, else the channel of its first service of
// the record's class. A result code other than success when there is none.
uint32_t ChannelOf(const TBFAddress& a, const bs::SppExService& wanted, int& channel) {
    std::lock_guard lock(Core().Mutex());
    const Device* d = Core().FindDevice(a);
    if (!d) return kDeviceMissing;
    const UuidBytes uuid = BytesOf(wanted.ClassUuid);
    // Two passes: the record's channel is matched over all services first, and only then the class
    // UUID, so a channel match wins even when a service earlier in the list has the class.
    for (bool byChannel : {true, false})
        for (const auto& s : d->Services)
            if (byChannel ? s.Channel == wanted.Channel : s.Uuid == uuid) {
                channel = s.Channel;
                return kSuccess;
            }
    return kServiceMissing;
}

std::optional<std::string> AskThroughCallback(const TBFAddress& device) {
    // The callback is copied under stateMutex and called without it, so a callback that calls
    // BT_RegisterCallback or BT_UninitializeLibrary does not deadlock.
    bs::PinCallback cb;
    {
        std::lock_guard lock(stateMutex);
        cb = pinCallback;
    }
    if (!cb) return std::nullopt;
    uint8_t length = 0;
    char pin[bs::kPinPlaceSize] = {};
    if (!cb(device.data(), &length, pin)) return std::nullopt;
    // The answer is the first length characters the callback wrote, at most 16; a false return
    // from the callback means no PIN.
    const std::string answer(pin, std::min<size_t>(length, 16));
    // Offered to the world core as well as returned to its asker.
    Core().OfferPin(device, answer);
    return answer;
}

} // namespace

extern "C" {

BOOL32 BT_InitializeLibrary() {
    // Refreshed before anything else, so the radio looked at below is the world's current one.
    Core().Refresh();
    // An injected fault makes the call return FALSE and leaves initialised as it was.
    if (Fault("BT_InitializeLibrary")) return 0;
    std::lock_guard lock(stateMutex);
    initialised = true;
    std::lock_guard world(Core().Mutex());
    const Radio* r = Core().FirstRadio(kStack);
    started = r && !r->NotStarted;
    return 1;
}

BOOL32 BT_IsBlueSoleilStarted(uint32_t) {
    std::lock_guard lock(stateMutex);
    return initialised && started;
}

BOOL32 BT_StartBluetooth() {
    std::lock_guard lock(stateMutex);
    std::lock_guard world(Core().Mutex());
    const Radio* r = Core().FirstRadio(kStack);
    // A radio that fails to start leaves started as it was; the result is the flag afterwards, so
    // a second call after a success is TRUE again.
    if (r && !r->StartFails) started = true;
    return started;
}

BOOL32 BT_IsBluetoothReady(uint32_t) {
    {
        std::lock_guard lock(stateMutex);
        // stateMutex is released before RadioReady takes the world's mutex.
        if (!initialised || !started) return 0;
    }
    return RadioReady() && !Fault("BT_IsBluetoothReady");
}

void BT_UninitializeLibrary() {
    {
        std::lock_guard lock(stateMutex);
        initialised = started = false;
        pinCallback = nullptr;
        // Cleared in the world too, so the world stops asking through the old callback.
        Core().SetPinAsker(kStack, nullptr);
    }
    // The library's connections end with it.
    std::map<uint32_t, Connection> ending;
    std::lock_guard lock(connectionsMutex);
    // Swapped out under the lock; ending is destroyed after the lock is released, so the ports
    // close without blocking other calls on the connection table.
    ending.swap(connections);
}

uint32_t BT_GetLocalDeviceInfo(uint32_t mask, bs::DeviceInfoEx* info) {
    if (const auto f = Fault("BT_GetLocalDeviceInfo")) return *f;
    if (!info || info->Size != sizeof *info) return kParameterError;
    std::lock_guard lock(Core().Mutex());
    const Radio* r = Core().FirstRadio(kStack);
    if (!r || r->NotReady) return kNotReady;
    // Only the fields that mask selects are written; the caller's Size must equal this structure's
    // size exactly.
    if (mask & bs::kMaskAddress) std::memcpy(info->Address, r->Addr.data(), 6);
    if (mask & bs::kMaskClass) FillClass(info->ClassOfDevice, r->ClassOfDevice);
    if (mask & bs::kMaskName) CopyText(info->Name, sizeof info->Name, r->Name);
    if (mask & bs::kMaskVersion) {
        info->Manufacturer = r->Manufacturer;
        info->LmpSubversion = r->Subversion;
    }
    return kSuccess;
}

uint32_t BT_InquireDevices(uint8_t mode, uint8_t, uint32_t* length, bs::DeviceInfo* buffer) {
    if (const auto f = Fault("BT_InquireDevices")) return *f;
    if (!length || !buffer || (mode != bs::kInquiryCached && mode != bs::kInquiryFresh))
        return kParameterError;
    if (!RadioReady()) return kNotReady;
    // A fresh inquiry sleeps the world's inquiry time before taking the world's mutex, so other
    // calls go on meanwhile; a cached one answers at once.
    if (mode == bs::kInquiryFresh) Sleep(Core().InquiryMs());
    std::lock_guard lock(Core().Mutex());
    // *length is in bytes both ways: room for 2.5 records gives at most 2, and *length comes back
    // as the bytes of the records written; devices past the room are left out without an error.
    const size_t room = *length / sizeof(bs::DeviceInfo);
    size_t n = 0;
    for (const Device* d : Core().DevicesInReach(mode == bs::kInquiryCached)) {
        if (n == room) break;
        bs::DeviceInfo& rec = buffer[n++];
        std::memset(&rec, 0, sizeof rec);
        rec.Size = sizeof rec;
        std::memcpy(rec.Address, d->Addr.data(), 6);
        FillClass(rec.ClassOfDevice, d->ClassOfDevice);
        CopyText(rec.Name, sizeof rec.Name, AnsiOf(d->Name));
        rec.Paired = d->Paired;
    }
    *length = static_cast<uint32_t>(n * sizeof(bs::DeviceInfo));
    return kSuccess;
}

uint32_t BT_GetRemoteDeviceInfo(uint32_t mask, bs::DeviceInfoEx* info) {
    if (const auto f = Fault("BT_GetRemoteDeviceInfo")) return *f;
    if (!info || info->Size != sizeof *info) return kParameterError;
    TBFAddress a;
    std::memcpy(a.data(), info->Address, 6);
    std::lock_guard lock(Core().Mutex());
    const Device* d = Core().FindDevice(a);
    if (!d) return kDeviceMissing;
    if (mask & bs::kMaskName) CopyText(info->Name, sizeof info->Name, AnsiOf(d->Name));
    if (mask & bs::kMaskClass) FillClass(info->ClassOfDevice, d->ClassOfDevice);
    if (mask & bs::kMaskConnected) info->Connected = d->Connected;
    // Paired is written whatever the mask.
    info->Paired = d->Paired;
    return kSuccess;
}

uint32_t BT_BrowseServices(const bs::DeviceInfo* device, BOOL32, uint32_t* length,
                           bs::ServiceInfo* buffer) {
    if (const auto f = Fault("BT_BrowseServices")) return *f;
    if (!device || !length || !buffer) return kParameterError;
    TBFAddress a;
    std::memcpy(a.data(), device->Address, 6);
    // The SDP delay is slept before the device is looked up, so an unknown device still costs that
    // time.
    Sleep(Core().SdpMs());
    std::lock_guard lock(Core().Mutex());
    const Device* d = Core().FindDevice(a);
    if (!d) return kDeviceMissing;
    const size_t room = *length / sizeof(bs::ServiceInfo);
    size_t n = 0;
    for (const auto& s : d->Services) {
        if (n == room) break;
        bs::ServiceInfo& rec = buffer[n];
        std::memset(&rec, 0, sizeof rec);
        rec.Size = sizeof rec;
        // Handles are numbered by position from 0x10000: the third service gets 0x10002.
        rec.Handle = 0x10000 + static_cast<uint32_t>(n);
        rec.ServiceClass = s.Short;
        CopyText(rec.Name, sizeof rec.Name, AnsiOf(s.Name));
        ++n;
    }
    *length = static_cast<uint32_t>(n * sizeof(bs::ServiceInfo));
    return kSuccess;
}

uint32_t BT_SearchSPPExServices(const bs::DeviceInfo* device, uint32_t* length,
                                bs::SppExService* buffer) {
    if (const auto f = Fault("BT_SearchSPPExServices")) return *f;
    if (!device || !length || !buffer || *length < sizeof(bs::SppExService)) return kParameterError;
    TBFAddress a;
    std::memcpy(a.data(), device->Address, 6);
    // The buffer is read as well as written. The low 16 bits of its ClassUuid.Data1 name the short
    // service class wanted, and the first service with that class fills Size, Name and Channel;
    // other fields keep what the caller set.
    const uint16_t wanted = static_cast<uint16_t>(buffer->ClassUuid.Data1 & 0xFFFF);
    std::lock_guard lock(Core().Mutex());
    const Device* d = Core().FindDevice(a);
    if (!d) return kDeviceMissing;
    for (const auto& s : d->Services) {
        if (s.Short != wanted) continue;
        buffer->Size = sizeof *buffer;
        CopyText(buffer->Name, sizeof buffer->Name, AnsiOf(s.Name));
        buffer->Channel = s.Channel;
        *length = sizeof *buffer;
        return kSuccess;
    }
    return kServiceMissing;
}

uint32_t BT_RegisterCallback(uint8_t event, bs::PinCallback callback) {
    if (const auto f = Fault("BT_RegisterCallback")) return *f;
    // Only the PIN-request event is accepted; a null callback clears the world's asker as well.
    if (event != bs::kEventPinRequest) return kParameterError;
    std::lock_guard lock(stateMutex);
    pinCallback = callback;
    Core().SetPinAsker(kStack, callback ? WorldCore::PinAsker(&AskThroughCallback) : nullptr);
    return kSuccess;
}

// Connects the device's serial-port service and hands it over as a virtual
// COM port: the port's number in the service record, the connection's
// handle in *connection. Blocks while the link comes up. The stack has no
// security setting of its own: a device that asks for authentication is
// paired first through the registered PIN callback.
uint32_t BT_ConnectSPPExService(const bs::DeviceInfo* device, bs::SppExService* service,
                                uint32_t* connection) {
    Core().Refresh(); // a world file changed since: its links count now
    if (const auto f = Fault("BT_ConnectSPPExService")) return *f;
    if (!device || !service || !connection || service->Size != sizeof *service)
        return kParameterError;
    if (!RadioReady()) return kNotReady;
    TBFAddress a;
    std::memcpy(a.data(), device->Address, 6);
    int channel = 0;
    // A missing device or service is reported before any waiting or authentication.
    if (const uint32_t r = ChannelOf(a, *service, channel); r != kSuccess) return r;
    Core().WaitWhileHung(a, channel);
    if (!Core().Authenticate(kStack, a, false)) return kAuthenticationFailed;
    {
        std::lock_guard lock(connectionsMutex);
        for (const auto& [handle, c] : connections)
            if (c.Device == a && c.Channel == channel && c.Port->Connected())
                return kAlreadyConnected;
    }
    Link link;
    if (!Core().LinkOf(a, channel, link)) return kDeviceMissing;
    const int remote = OpenLink(link, true);
    if (remote < 0) return kGeneralFailure;
    std::string error;
    auto port = VirtualComPort::Publish(kFirstComPort, false, error);
    if (!port) {
        ::close(remote);
        return kSystemError;
    }
    if (!port->Attach(remote, link.Fault)) return kSystemError;
    // The COM port number is handed back in the service record, cast to a byte.
    service->ComIndex = static_cast<uint8_t>(port->Number());
    std::lock_guard lock(connectionsMutex);
    // The handle is taken and recorded under connectionsMutex only after the port is attached, so
    // a failed connect uses up no handle.
    const uint32_t handle = nextConnection++;
    connections.emplace(handle, Connection{a, channel, std::move(port)});
    *connection = handle;
    return kSuccess;
}

// Ends the connection: what the program wrote still reaches the phone, then
// the link and its COM port go.
uint32_t BT_DisconnectSPPExService(uint32_t connection) {
    if (const auto f = Fault("BT_DisconnectSPPExService")) return *f;
    std::unique_ptr<VirtualComPort> port;
    {
        std::lock_guard lock(connectionsMutex);
        const auto it = connections.find(connection);
        if (it == connections.end()) return kConnectionMissing;
        port = std::move(it->second.Port);
        // The port outlives the lock and is destroyed when the function returns, so its teardown
        // runs without connectionsMutex held.
        connections.erase(it);
    }
    return kSuccess;
}

// Entry points the layer never calls.
uint32_t BT_SetLocalDeviceInfo() {
    return kGeneralFailure;
}
uint32_t BT_PairDevice() {
    return kGeneralFailure;
}
uint32_t BT_StartSPPExService() {
    return kGeneralFailure;
}
uint32_t BT_StopSPPExService() {
    return kGeneralFailure;
}
uint32_t BT_UnregisterCallback() {
    return kGeneralFailure;
}
uint32_t BT_UnpairDevice() {
    return kGeneralFailure;
}
uint32_t BT_ConnectService() {
    return kGeneralFailure;
}
uint32_t BT_DisconnectService() {
    return kGeneralFailure;
}
uint32_t BT_SetRemoteDeviceInfo() {
    return kGeneralFailure;
}
uint32_t BT_GetVersion() {
    return 0x0200;
}

} // extern "C"

// The signatures the layer calls through.
static_assert(std::is_same_v<decltype(&BT_InitializeLibrary), bs::InitializeLibraryFn>);
static_assert(std::is_same_v<decltype(&BT_IsBlueSoleilStarted), bs::IsBlueSoleilStartedFn>);
static_assert(std::is_same_v<decltype(&BT_StartBluetooth), bs::StartBluetoothFn>);
static_assert(std::is_same_v<decltype(&BT_IsBluetoothReady), bs::IsBluetoothReadyFn>);
static_assert(std::is_same_v<decltype(&BT_UninitializeLibrary), bs::UninitializeLibraryFn>);
static_assert(std::is_same_v<decltype(&BT_GetLocalDeviceInfo), bs::GetLocalDeviceInfoFn>);
static_assert(std::is_same_v<decltype(&BT_InquireDevices), bs::InquireDevicesFn>);
static_assert(std::is_same_v<decltype(&BT_GetRemoteDeviceInfo), bs::GetRemoteDeviceInfoFn>);
static_assert(std::is_same_v<decltype(&BT_BrowseServices), bs::BrowseServicesFn>);
static_assert(std::is_same_v<decltype(&BT_SearchSPPExServices), bs::SearchSppExServicesFn>);
static_assert(std::is_same_v<decltype(&BT_RegisterCallback), bs::RegisterCallbackFn>);
static_assert(std::is_same_v<decltype(&BT_ConnectSPPExService), bs::ConnectSppExServiceFn>);
static_assert(std::is_same_v<decltype(&BT_DisconnectSPPExService), bs::DisconnectSppExServiceFn>);
