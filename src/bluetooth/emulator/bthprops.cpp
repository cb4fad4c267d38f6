// The Microsoft stack's control-panel library over the emulated world:
// "bthprops.so" (and the same as "irprops.so"). Radio handles are file
// descriptors opened for the caller, who closes them.

#include "bluetooth/emulator/world_core.h"
#include "bluetooth/stack/stack_entry_points.h"
#include "platform/unicode_text.h"
#include "platform/win_errors.h"

#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <unistd.h>

using namespace tumoli::emulator;
namespace ms = tumoli::bluetooth::abi::ms;
using tumoli::bluetooth::abi::BOOL32;

namespace {

// Emulates the control-panel radio, device and authentication entry points over the shared
// emulated world. FindFirstRadio opens a handle for radio 0, and the Search cursor then walks the
// rest. Each radio handle is a real descriptor that radioHandles maps to a radio index, which
// GetRadioInfo looks up. Registering an authentication callback installs AskThroughCallback as the
// world's PIN asker for this stack. That asker runs the first registered callback, which answers
// through SendAuthenticationResponse; the answer reaches the asker through the answers map, which
// stateMutex guards.
constexpr StackKind kStack = StackKind::Microsoft;
constexpr uint32_t kErrorInvalidParameter = tumoli::platform::ERROR_INVALID_PARAMETER,
                   kErrorNotFound = tumoli::platform::ERROR_NOT_FOUND,
                   kErrorNotAuthenticated = tumoli::platform::ERROR_NOT_AUTHENTICATED;

// Enumeration cursor: Next is the radio index FindNextRadio hands out next. It starts at 1 because
// FindFirstRadio already opened index 0; with three radios it yields 1 and 2, then 3 ends the
// walk.
struct Search {
    size_t Next = 1;
};
struct Registration {
    ms::AuthCallback Callback;
    void* Param;
};

std::mutex stateMutex;
std::condition_variable callbacksDone;
std::map<int, size_t> radioHandles; // descriptor -> index among the stack's radios
// Owned pointers, created by RegisterForAuthentication and deleted by UnregisterAuthentication;
// only the front one is ever asked.
std::vector<Registration*> registrations;
// Counts asks currently inside a user callback; UnregisterAuthentication waits until this is zero.
int runningCallbacks = 0;
// The PIN a callback answered with, per device, while the callback runs.
std::map<TBFAddress, std::string> answers;

WorldCore& Core() {
    return WorldCore::Get();
}

// /dev/null only supplies a unique descriptor number for the caller to hold and close. On failure
// -1 is returned and nothing is mapped.
int64_t OpenRadioHandle(size_t index) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    std::lock_guard lock(stateMutex);
    radioHandles[fd] = index;
    return fd;
}

void FillName(char16_t* field, size_t units, std::string_view utf8) {
    tumoli::platform::PutUtf16Field(field, units, utf8);
}

void FillDevice(ms::DeviceInfo& info, const Device& d) {
    info.Address = tumoli::bluetooth::AddressValue(d.Addr);
    info.ClassOfDevice = d.ClassOfDevice;
    info.Connected = d.Connected;
    // A paired device always reports as remembered, and only a paired one as authenticated.
    info.Remembered = d.Remembered || d.Paired;
    info.Authenticated = d.Paired;
    // Every device reports the same fixed LastSeen; an unpaired one gets a zeroed LastUsed.
    info.LastSeen = {2008, 5, 0, 12, 10, 30, 0, 0};
    info.LastUsed = d.Paired ? ms::SystemTime{2008, 5, 0, 11, 9, 0, 0, 0} : ms::SystemTime{};
    FillName(info.Name, 248, d.Name);
}

// A device asking for a PIN, as the stack's authentication thread would.
std::optional<std::string> AskThroughCallback(const TBFAddress& device) {
    // The registration is copied so that the callback runs with neither lock held. It may call
    // SendAuthenticationResponse, which takes stateMutex.
    Registration reg;
    ms::DeviceInfo info{};
    info.Size = sizeof info;
    {
        std::lock_guard world(Core().Mutex());
        const Device* d = Core().FindDevice(device);
        if (!d) return std::nullopt;
        FillDevice(info, *d);
    }
    {
        std::lock_guard lock(stateMutex);
        if (registrations.empty()) return std::nullopt;
        reg = *registrations.front();
        ++runningCallbacks;
        // Drops any answer left from an earlier ask, so only a response given during this call
        // counts.
        answers.erase(device);
    }
    const bool answered = reg.Callback(reg.Param, &info) != 0;
    std::lock_guard lock(stateMutex);
    std::optional<std::string> pin;
    // A PIN is returned only when the callback reports success and a response for this device
    // arrived while it ran.
    if (answered && answers.count(device)) pin = answers[device];
    answers.erase(device);
    // Wakes UnregisterAuthentication once the last running callback is done.
    if (--runningCallbacks == 0) callbacksDone.notify_all();
    return pin;
}

} // namespace

extern "C" {

void* BluetoothFindFirstRadio(const ms::FindRadioParams* params, int64_t* radio) {
    // The caller must set Size to this exact structure size, or the call fails.
    if (!params || !radio || params->Size != sizeof *params) return nullptr;
    *radio = -1;
    Core().Refresh();
    // An injected fault here only makes the search find nothing; its code is not passed on.
    if (Core().Fault(kStack, "BluetoothFindFirstRadio")) return nullptr;
    {
        std::lock_guard world(Core().Mutex());
        const auto radios = Core().Radios(kStack);
        // A first radio that is not ready hides every radio.
        if (radios.empty() || radios.front()->NotReady) return nullptr;
    }
    *radio = OpenRadioHandle(0);
    if (*radio < 0) return nullptr;
    // The caller owns the cursor until BluetoothFindRadioClose deletes it.
    return new Search;
}

BOOL32 BluetoothFindNextRadio(void* find, int64_t* radio) {
    auto* search = static_cast<Search*>(find);
    if (!search || !radio) return 0;
    {
        std::lock_guard world(Core().Mutex());
        // Checked against the current radio count, so a radio removed mid-walk shortens the walk.
        if (search->Next >= Core().Radios(kStack).size()) return 0;
    }
    *radio = OpenRadioHandle(search->Next++);
    return *radio >= 0;
}

BOOL32 BluetoothFindRadioClose(void* find) {
    delete static_cast<Search*>(find);
    return 1;
}

uint32_t BluetoothGetRadioInfo(int64_t radio, ms::RadioInfo* info) {
    if (!info || info->Size != sizeof *info) return kErrorInvalidParameter;
    if (const auto f = Core().Fault(kStack, "BluetoothGetRadioInfo"))
        return static_cast<uint32_t>(*f);
    size_t index;
    {
        std::lock_guard lock(stateMutex);
        const auto it = radioHandles.find(static_cast<int>(radio));
        if (it == radioHandles.end()) return kErrorInvalidParameter;
        index = it->second;
    }
    std::lock_guard world(Core().Mutex());
    const auto radios = Core().Radios(kStack);
    // The world may hold fewer radios than when the handle was opened.
    if (index >= radios.size()) return kErrorNotFound;
    const Radio& r = *radios[index];
    info->Address = tumoli::bluetooth::AddressValue(r.Addr);
    FillName(info->Name, 248, r.Name);
    info->ClassOfDevice = r.ClassOfDevice;
    info->LmpSubversion = r.Subversion;
    info->Manufacturer = r.Manufacturer;
    return 0;
}

// The radio handle is ignored; the device is found by the Address the caller filled in.
uint32_t BluetoothGetDeviceInfo(int64_t, ms::DeviceInfo* info) {
    if (!info || info->Size != sizeof *info) return kErrorInvalidParameter;
    if (const auto f = Core().Fault(kStack, "BluetoothGetDeviceInfo"))
        return static_cast<uint32_t>(*f);
    std::lock_guard world(Core().Mutex());
    const Device* d = Core().FindDevice(tumoli::bluetooth::AddressFromValue(info->Address));
    if (!d) return kErrorNotFound;
    FillDevice(*info, *d);
    return 0;
}

uint32_t BluetoothRegisterForAuthentication(const ms::DeviceInfo*, void** registration,
                                            ms::AuthCallback callback, void* param) {
    if (!registration || !callback) return kErrorInvalidParameter;
    if (const auto f = Core().Fault(kStack, "BluetoothRegisterForAuthentication"))
        return static_cast<uint32_t>(*f);
    // The device argument is ignored, so every registration is asked about every device.
    auto* reg = new Registration{callback, param};
    std::lock_guard lock(stateMutex);
    registrations.push_back(reg);
    *registration = reg;
    Core().SetPinAsker(kStack, &AskThroughCallback);
    return 0;
}

BOOL32 BluetoothUnregisterAuthentication(void* registration) {
    auto* reg = static_cast<Registration*>(registration);
    std::unique_lock lock(stateMutex);
    // No callback may run on into a registration that is gone.
    callbacksDone.wait(lock, [] { return runningCallbacks == 0; });
    const auto it = std::find(registrations.begin(), registrations.end(), reg);
    // A registration that is not in the list is left alone and reported as a failure.
    if (it == registrations.end()) return 0;
    registrations.erase(it);
    delete reg;
    // With the last registration gone, the world stops routing PIN requests here.
    if (registrations.empty()) Core().SetPinAsker(kStack, nullptr);
    return 1;
}

uint32_t BluetoothSendAuthenticationResponse(int64_t, const ms::DeviceInfo* device,
                                             const char16_t* pin) {
    if (!device || !pin) return kErrorInvalidParameter;
    std::string text;
    // At most 16 UTF-16 units are taken, and each non-ASCII unit becomes '?': u"12é4" gives
    // "12?4".
    for (const char16_t* p = pin; *p && text.size() < 16; ++p)
        text.push_back(*p < 0x80 ? static_cast<char>(*p) : '?');
    const TBFAddress a = tumoli::bluetooth::AddressFromValue(device->Address);
    {
        std::lock_guard lock(stateMutex);
        // Stored before OfferPin so that an ask waiting on this answer finds it after its callback
        // returns.
        answers[a] = text;
    }
    // A PIN the world refuses is reported as not authenticated.
    return Core().OfferPin(a, text) ? 0 : kErrorNotAuthenticated;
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

// These checks tie each exported signature to the stack ABI's function type at compile time.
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
