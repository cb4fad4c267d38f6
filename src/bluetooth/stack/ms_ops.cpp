/*
 * Implements the layer's Microsoft-stack operations: probing the stack at load, hooking the
 * authenticator into pairing requests, and listing radios, devices and services. Device and
 * service listings run a Winsock lookup (begin, next until a call fails, end) into a byte buffer.
 * Each result is decoded by DecodeMsLookupResult with the buffer's own address as the base its
 * pointers are checked against. Devices are then filled in from the Microsoft stack's device info.
 * RegisterMsPin stores the prior agent-switch value in the PinRegistration, and UnregisterMsPin
 * hands that stored value back.
 */
#include "bluetooth/stack/authenticator.h"
#include "bluetooth/stack/name_text.h"
#include "bluetooth/stack/sdp_service.h"
#include "bluetooth/stack/stack_ops.h"
#include "bluetooth/stack/stack_records.h"
#include "platform/socket_errors.h"

#include <cstring>

namespace tumoli::bluetooth {

using namespace abi::ws;

// The Microsoft stack needs Winsock for discovery: without it started a
// lookup would call through nothing.
bool LoadMsBluetooth(StackLoading& loading) {
    auto ms = loading.Provider.OpenMsBluetooth();
    if (!ms || !loading.WinsockComplete) return false;
    abi::ms::FindRadioParams params{sizeof(abi::ms::FindRadioParams)};
    int64_t radio = -1;
    // Finding one radio is the whole probe: its handle and the find handle are closed at once.
    void* find = ms->FindFirstRadio(params, radio);
    if (!find) return false;
    ms->CloseRadio(radio);
    ms->FindRadioClose(find);
    // ms is moved into the stack set only here; every earlier return drops it.
    loading.Stacks.MsBluetooth = std::move(ms);
    return true;
}

void RegisterMsPin(TBFAPI& api, TBFAuthenticator& auth, PinRegistration& registration) {
    // Only Size is set, so every other field, the address among them, is zero.
    abi::ms::DeviceInfo any{};
    any.Size = sizeof any;
    const uint32_t r = api.MsBluetooth().RegisterForAuthentication(
        any, registration.Handle, &TBFAuthenticator::MsAuthCallback, &auth);
    // A failed registration throws before the agent switch is touched, so the registry stays as it
    // was.
    if (r != abi::ms::kErrorSuccess) throw BFError(platform::SystemErrorText(static_cast<int>(r)));
    registration.SavedAcceptIncoming = TurnOffAgentSwitch(api.Registry());
}

void UnregisterMsPin(TBFAPI& api, PinRegistration& registration) {
    api.MsBluetooth().UnregisterAuthentication(registration.Handle);
    // Unregistering comes first; the switch then gets back the value saved at registration.
    PutBackAgentSwitch(api.Registry(), registration.SavedAcceptIncoming);
}

namespace {

// One lookup result into buffer. With `grow`, a result larger than the
// buffer makes it as large as the stack asks (up to the limit) for one
// more try, rather than ending the lookup.
bool LookupNext(WinsockStack& ws, void* lookup, uint32_t flags, uint32_t size, bool grow,
                std::vector<uint8_t>& buffer) {
    // The buffer is zeroed to `size` on every call, so a grown buffer never carries over to the
    // next result.
    buffer.assign(size, 0);
    uint32_t length = size;
    if (ws.LookupServiceNext(lookup, flags, length, buffer) == 0) return true;
    // A false return ends the caller's loop. For example, with size 100 and a stack asking for 300
    // (within the limit), the buffer becomes 300 bytes for a single retry; without grow the result
    // is lost and the lookup stops.
    if (!grow || length <= size || length > kServiceResultBufferLimit) return false;
    buffer.assign(length, 0);
    uint32_t again = length;
    return ws.LookupServiceNext(lookup, flags, again, buffer) == 0;
}

// The address text a stack gives back, cut after its ")", or nothing when
// it is not a valid address text.
std::optional<std::string> AddressTextOf(WinsockStack& ws, const TBFByteArray& sockaddr) {
    // Zero-filled so that the text read below stops at the first NUL even if the stack does not
    // end it.
    uint8_t text[256] = {};
    uint32_t length = sizeof text;
    if (ws.AddressToString(sockaddr, text, length) != 0) return std::nullopt;
    std::string s = ReadTextField(ByteSpan(text), 0, sizeof text);
    // Anything after the first ")" is dropped before the text is checked.
    if (const auto close = s.find(')'); close != std::string::npos) s.resize(close + 1);
    if (!IsAddressText(s)) return std::nullopt;
    return s;
}

std::string_view Trim(std::string_view s) {
    // Removes every byte at or below space (controls and blanks) from both ends; bytes above 0x7F,
    // as in UTF-8, stay.
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.remove_suffix(1);
    return s;
}

} // namespace

void MsRadios(TBFAPI& api, TBFBluetoothRadios& radios) {
    auto& ms = api.MsBluetooth();
    abi::ms::FindRadioParams params{sizeof params};
    int64_t radio = -1;
    void* find = ms.FindFirstRadio(params, radio);
    // With no radio the list is left as it was; found radios are appended, never cleared first.
    if (!find) return;
    do {
        abi::ms::RadioInfo info{};
        info.Size = sizeof info;
        // A radio whose info call fails is skipped, but its handle is still closed.
        if (ms.GetRadioInfo(radio, info) == abi::ms::kErrorSuccess)
            radios.push_back(DecodeMsRadioInfo(BytesOf(info)));
        ms.CloseRadio(radio);
        radio = -1;
    } while (ms.FindNextRadio(find, radio));
    ms.FindRadioClose(find);
}

TBFBluetoothDevices MsInquiry(TBFAPI& api, const TBFBluetoothRadio& radio, bool useCache,
                              const ServicesFor& services) {
    auto& ws = api.Winsock();
    QuerySet query{};
    query.Size = sizeof query;
    query.NameSpace = kNsBth;
    // Without the cache, the flush flag makes the stack search anew rather than replay known
    // devices.
    const uint32_t flags = kDeviceLookupFlags | (useCache ? 0 : kLupFlushCache);
    void* lookup = nullptr;
    TBFBluetoothDevices devices;
    // A lookup that cannot begin yields an empty list, not an error.
    if (ws.LookupServiceBegin(query, flags, lookup) != 0) return devices;
    std::vector<uint8_t> buffer;
    while (LookupNext(ws, lookup, flags, kDeviceResultBufferSize, false, buffer)) {
        const auto result =
            DecodeMsLookupResult(buffer, reinterpret_cast<uintptr_t>(buffer.data()));
        // Results without a remote socket address, or whose address text is not valid, are
        // skipped.
        if (!result || !result->Remote) continue;
        const auto text = AddressTextOf(ws, *result->Remote);
        if (!text) continue;
        TBFBluetoothDevice d(radio);
        d.Address = *text;
        // Keeps the low 48 bits, the width of a Bluetooth address.
        d.AddressValue = ReadField<uint64_t>(*result->Remote, offsetof(SockAddrBth, Address)) &
                         0xFFFFFFFFFFFFull;
        d.Name = CleanName(AnsiText(result->InstanceName));
        // The services callback runs for each device before the stack's device info is merged.
        if (services) d.Services = services(d);

        abi::ms::DeviceInfo info{};
        info.Size = sizeof info;
        info.Address = d.AddressValue;
        // Only a successful call changes the device; otherwise it keeps the lookup name and false
        // flags.
        if (api.MsBluetooth().GetDeviceInfo(-1, info) == abi::ms::kErrorSuccess) {
            const auto details = DecodeMsDeviceInfo(BytesOf(info));
            d.Paired = details.Authenticated;
            d.Connected = details.Connected;
            d.ClassOfDevice = details.ClassOfDevice;
            d.Remembered = details.Remembered;
            const auto trimmed = Trim(d.Name);
            // The stack's name replaces a blank name or the same "<Without name>" text that
            // DisplayName shows.
            if (trimmed.empty() || trimmed == "<Without name>") d.Name = details.Name;
            d.LastSeen = details.LastSeen;
            d.LastUsed = details.LastUsed;
        }
        devices.push_back(std::move(d));
    }
    ws.LookupServiceEnd(lookup);
    return devices;
}

TBFBluetoothServices MsServices(TBFAPI& api, const std::string& address, bool useCache) {
    auto& ws = api.Winsock();
    const abi::Guid l2cap = ToAbiGuid(UUIDFromShort(kL2capUuid16));
    // The round trip turns the caller's text into the stack's own address form.
    const std::string context = AddressToText(TextToAddress(address));
    QuerySet query{};
    query.Size = sizeof query;
    // The query keeps raw addresses of l2cap and context, so both must outlive the lookup; they
    // are locals that last to the end of this function.
    query.ServiceClassId = reinterpret_cast<uintptr_t>(&l2cap);
    query.NameSpace = kNsBth;
    query.Context = reinterpret_cast<uintptr_t>(context.c_str());
    const uint32_t flags = kServiceLookupFlags | (useCache ? 0 : kLupFlushCache);
    void* lookup = nullptr;
    TBFBluetoothServices out;
    if (ws.LookupServiceBegin(query, flags, lookup) != 0) return out;
    std::vector<uint8_t> buffer;
    // Service results may outgrow the default buffer, so growing is allowed here.
    while (LookupNext(ws, lookup, flags, kServiceResultBufferSize, true, buffer)) {
        const auto result =
            DecodeMsLookupResult(buffer, reinterpret_cast<uintptr_t>(buffer.data()));
        if (!result || result->Blob.empty()) continue;
        // Blobs that ServiceFromSdpBytes cannot make into a service are dropped.
        if (auto s = ServiceFromSdpBytes(result->Blob)) out.push_back(std::move(*s));
    }
    ws.LookupServiceEnd(lookup);
    return out;
}

} // namespace tumoli::bluetooth
