// The Microsoft stack's control-panel library over BlueZ: "bthprops.so" (and
// the same as "irprops.so"). Radios are BlueZ's powered adapters, devices
// its Device1 objects; while the program is registered for authentication
// an Agent1 of ours answers BlueZ's PIN requests through the program's
// callback; it becomes BlueZ's default agent only when the user allows it
// (the program hands that choice over through the host hook). Radio handles
// are file descriptors opened for the caller, who closes them.

#include "bluetooth/bluez/auth_registrations.h"
#include "bluetooth/bluez/bluez_discovery.h"
#include "bluetooth/bluez/bond_first.h"
#include "bluetooth/bluez/ms_records.h"
#include "bluetooth/stack/stack_entry_points.h"
#include "platform/win_errors.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <unistd.h>

using namespace tumoli::bluez;
namespace ms = tumoli::bluetooth::abi::ms;
using tumoli::bluetooth::abi::BOOL32;

namespace {

constexpr uint32_t kErrorInvalidParameter = tumoli::platform::ERROR_INVALID_PARAMETER,
                   kErrorNotFound = tumoli::platform::ERROR_NOT_FOUND;

// The radios one search found, in order.
struct Search {
    std::vector<BluezAdapter> Radios;
    size_t Next = 1;
};

std::mutex handlesMutex;
// Radio handle (a descriptor) -> the adapter it stands for.
std::map<int, BluezAdapter> radioHandles;

int64_t OpenRadioHandle(const BluezAdapter& adapter) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    std::lock_guard lock(handlesMutex);
    // A number seen before was closed by the caller and is reused now.
    radioHandles[fd] = adapter;
    return fd;
}

std::optional<BluezAdapter> AdapterOf(int64_t radio) {
    std::lock_guard lock(handlesMutex);
    const auto it = radioHandles.find(static_cast<int>(radio));
    if (it == radioHandles.end()) return std::nullopt;
    return it->second;
}

// The user's choices as the program's loader handed them over.
std::atomic<uint32_t> hostOptions{0};

// Lives as long as the process (the library is never unloaded): a program
// callback still asking its user at exit keeps using it, and nothing waits
// for that callback.
AuthRegistrations& Registrations() {
    static auto* const registrations = new AuthRegistrations([] {
        AgentOptions options;
        options.BecomeDefault =
            (hostOptions.load() & tumoli::bluetooth::abi::kHostDefaultAgent) != 0;
        return options;
    });
    return *registrations;
}

// At exit the agent leaves BlueZ and its loop ends, so no request reaches a
// program that is tearing itself down; the callbacks' threads that are done
// are joined, one still asking its user ends with the process.
struct EndRegistrationsAtExit {
    ~EndRegistrationsAtExit() { Registrations().EndAtExit(); }
} endRegistrationsAtExit;

} // namespace

extern "C" {

// Posting is not needed here: PIN requests reach the program through its
// authentication callback. Only the options are kept.
void KestStackAttach(const tumoli::bluetooth::abi::KestStackHost* host) {
    if (host && host->Size >= sizeof *host) hostOptions = host->Options;
}

void* BluetoothFindFirstRadio(const ms::FindRadioParams* params, int64_t* radio) {
    if (!params || !radio || params->Size != sizeof *params) return nullptr;
    *radio = -1;
    const auto inventory = ReadInventory();
    if (!inventory) return nullptr;
    auto search = std::make_unique<Search>();
    search->Radios = inventory->Radios();
    if (search->Radios.empty()) return nullptr;
    *radio = OpenRadioHandle(search->Radios.front());
    if (*radio < 0) return nullptr;
    return search.release();
}

BOOL32 BluetoothFindNextRadio(void* find, int64_t* radio) {
    auto* search = static_cast<Search*>(find);
    if (!search || !radio || search->Next >= search->Radios.size()) return 0;
    *radio = OpenRadioHandle(search->Radios[search->Next++]);
    return *radio >= 0;
}

BOOL32 BluetoothFindRadioClose(void* find) {
    delete static_cast<Search*>(find);
    return 1;
}

uint32_t BluetoothGetRadioInfo(int64_t radio, ms::RadioInfo* info) {
    if (!info || info->Size != sizeof *info) return kErrorInvalidParameter;
    const auto adapter = AdapterOf(radio);
    if (!adapter) return kErrorInvalidParameter;
    FillRadioInfo(*info, *adapter);
    return 0;
}

// The device of that address as BlueZ knows it now, on the radio given
// (any radio for -1).
uint32_t BluetoothGetDeviceInfo(int64_t radio, ms::DeviceInfo* info) {
    if (!info || info->Size != sizeof *info) return kErrorInvalidParameter;
    std::string adapterPath;
    if (radio >= 0) {
        const auto adapter = AdapterOf(radio);
        if (!adapter) return kErrorInvalidParameter;
        adapterPath = adapter->Path;
    }
    const auto inventory = ReadInventory();
    if (!inventory) return kErrorNotFound;
    const BluezDevice* d = inventory->FindDevice(AddressFromValue(info->Address), adapterPath);
    if (!d) return kErrorNotFound;
    FillDeviceInfo(*info, *d);
    return 0;
}

uint32_t BluetoothRegisterForAuthentication(const ms::DeviceInfo* device, void** registration,
                                            ms::AuthCallback callback, void* param) {
    return Registrations().Register(device, registration, callback, param);
}

BOOL32 BluetoothUnregisterAuthentication(void* registration) {
    return Registrations().Unregister(registration) ? 1 : 0;
}

uint32_t BluetoothSendAuthenticationResponse(int64_t, const ms::DeviceInfo* device,
                                             const char16_t* pin) {
    return Registrations().Respond(device, pin);
}

BOOL32 KestPasskeyRequest() {
    return AuthRegistrations::AnsweringPasskey() ? 1 : 0;
}

int32_t KestConfirmRequest() {
    return AuthRegistrations::AnsweringConfirmation();
}

// For the Winsock library of the pair, before it links to a device.
int32_t KestBluezBondFirst(const uint8_t device[6], int32_t timeoutMs) {
    if (!device) return EINVAL;
    TBFAddress address;
    std::copy(device, device + 6, address.begin());
    return Registrations().BondFirst(address, timeoutMs);
}

// Entry points the layer never calls.
uint32_t BluetoothRemoveDevice() {
    return kErrorNotFound;
}
uint32_t BluetoothSetServiceState() {
    return kErrorNotFound;
}
uint32_t BluetoothUpdateDeviceRecord() {
    return kErrorNotFound;
}
uint32_t BluetoothAuthenticateDevice() {
    return kErrorNotFound;
}
uint32_t BluetoothSdpGetAttributeValue() {
    return kErrorNotFound;
}
BOOL32 BluetoothIsDiscoverable() {
    return 0;
}
BOOL32 BluetoothIsConnectable() {
    return 0;
}
BOOL32 BluetoothEnableDiscovery() {
    return 0;
}
BOOL32 BluetoothEnableIncomingConnections() {
    return 0;
}

} // extern "C"

static_assert(
    std::is_same_v<decltype(&KestStackAttach), tumoli::bluetooth::abi::KestStackAttachFn>);
static_assert(
    std::is_same_v<decltype(&KestPasskeyRequest), tumoli::bluetooth::abi::KestPasskeyRequestFn>);
static_assert(
    std::is_same_v<decltype(&KestConfirmRequest), tumoli::bluetooth::abi::KestConfirmRequestFn>);
static_assert(std::is_same_v<decltype(&KestBluezBondFirst), BondFirstFn>);
static_assert(std::is_same_v<decltype(&BluetoothFindFirstRadio), ms::FindFirstRadioFn>);
static_assert(std::is_same_v<decltype(&BluetoothFindNextRadio), ms::FindNextRadioFn>);
static_assert(std::is_same_v<decltype(&BluetoothFindRadioClose), ms::FindRadioCloseFn>);
static_assert(std::is_same_v<decltype(&BluetoothGetRadioInfo), ms::GetRadioInfoFn>);
static_assert(std::is_same_v<decltype(&BluetoothGetDeviceInfo), ms::GetDeviceInfoFn>);
static_assert(
    std::is_same_v<decltype(&BluetoothRegisterForAuthentication), ms::RegisterForAuthenticationFn>);
static_assert(
    std::is_same_v<decltype(&BluetoothUnregisterAuthentication), ms::UnregisterAuthenticationFn>);
static_assert(std::is_same_v<decltype(&BluetoothSendAuthenticationResponse),
                             ms::SendAuthenticationResponseFn>);
