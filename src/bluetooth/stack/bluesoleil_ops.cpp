/*
 * Drives the BlueSoleil stack for the layer. Loading opens, initializes and readies the library
 * and stores it in loading.Stacks. The radio, inquiry and service calls then reach it through
 * api.BlueSoleil(), so they rely on that stored handle. Each of them fills a byte buffer or record
 * through the stack, hands the bytes to the BlueSoleil record decoders, and copies the decoded
 * fields into the layer's radio, device and service types. A result code goes through
 * CheckBlueSoleilResult where the whole request depends on it, and is compared with kSuccess where
 * a failure only drops one device's extra data or one service.
 */
#include "bluetooth/stack/authenticator.h"
#include "bluetooth/stack/error_texts.h"
#include "bluetooth/stack/stack_ops.h"
#include "bluetooth/stack/stack_records.h"

#include <cstring>
#include <vector>

namespace tumoli::bluetooth {

using namespace abi::bluesoleil;

// Any early false leaves loading.Stacks without a BlueSoleil handle. Only a library that
// initialized but never became ready is uninitialized before returning. StartBluetooth is tried
// once, and only when the first wait fails.
bool LoadBlueSoleil(StackLoading& loading) {
    auto bs = loading.Provider.OpenBlueSoleil();
    if (!bs) return false;
    if (!bs->InitializeLibrary()) return false;
    if (!bs->IsBlueSoleilStarted(5)) bs->StartBluetooth();
    if (!bs->IsBluetoothReady(5)) {
        bs->UninitializeLibrary();
        return false;
    }
    // The handle is stored only after every check has passed.
    loading.Stacks.BlueSoleil = std::move(bs);
    return true;
}

void ReleaseBlueSoleil(TBFAPI& api) {
    api.BlueSoleil().UninitializeLibrary();
}

// The authenticator and registration arguments go unused; the callback is registered for the PIN
// request event.
void RegisterBlueSoleilPin(TBFAPI& api, TBFAuthenticator&, PinRegistration&) {
    const uint32_t r = api.BlueSoleil().RegisterCallback(kEventPinRequest,
                                                         &TBFAuthenticator::BlueSoleilPinCallback);
    CheckBlueSoleilResult(r);
}

void UnregisterBlueSoleilPin(TBFAPI& api, PinRegistration&) {
    // Passing a null callback for the same event removes the PIN handler; this result is not
    // checked.
    api.BlueSoleil().RegisterCallback(kEventPinRequest, nullptr);
}

void BlueSoleilRadios(TBFAPI& api, TBFBluetoothRadios& radios) {
    DeviceInfoEx info{};
    // The record's Size field is filled in before the call, as every BlueSoleil record here gets.
    // Exactly one radio is appended.
    info.Size = sizeof info;
    CheckBlueSoleilResult(api.BlueSoleil().GetLocalDeviceInfo(
        kMaskName | kMaskClass | kMaskAddress | kMaskVersion, info));
    radios.push_back(DecodeBlueSoleilLocalInfo(BytesOf(info)));
}

TBFBluetoothDevices BlueSoleilInquiry(TBFAPI& api, const TBFBluetoothRadio& radio, bool useCache,
                                      const ServicesFor& services) {
    auto& bs = api.BlueSoleil();
    std::vector<uint8_t> buffer(kInquiryBufferSize, 0);
    // Only the first record's Size is written into the zeroed buffer. length goes in as the buffer
    // size and is then handed to the decoder as the byte count returned.
    WriteField<uint32_t>(buffer, offsetof(DeviceInfo, Size), sizeof(DeviceInfo));
    uint32_t length = kInquiryBufferSize;
    CheckBlueSoleilResult(bs.InquireDevices(useCache ? kInquiryCached : kInquiryFresh,
                                            kInquiryLength, length, buffer));
    TBFBluetoothDevices devices;
    for (auto& found : DecodeBlueSoleilInquiry(buffer, length)) {
        TBFBluetoothDevice d(radio);
        d.Address = AddressToText(found.Address);
        d.AddressValue = AddressToInt64(found.Address);
        d.ClassOfDevice = found.ClassOfDevice;
        d.Name = found.Name;
        // Remembered is set from the same paired flag, so the two are always equal for BlueSoleil
        // devices.
        d.Paired = d.Remembered = found.Paired;

        DeviceInfoEx info{};
        info.Size = sizeof info;
        std::memcpy(info.Address, found.Address.data(), 6);
        // The name is asked for again only when the inquiry gave none. A blank name makes the mask
        // kMaskConnected|kMaskName, and the remote name then replaces it; a known name is kept and
        // only Connected is read.
        const uint32_t mask = kMaskConnected | (d.Name.empty() ? kMaskName : 0);
        if (bs.GetRemoteDeviceInfo(mask, info) == kSuccess) { // a failure here changes nothing
            const auto remote = DecodeBlueSoleilRemoteInfo(BytesOf(info));
            d.Connected = remote.Connected;
            if (mask & kMaskName) d.Name = remote.Name;
        }
        // services is empty when no service search was requested. When it is set, it runs once per
        // device, after the name and state are filled.
        if (services) d.Services = services(d);
        devices.push_back(std::move(d));
    }
    return devices;
}

TBFBluetoothServices BlueSoleilServices(TBFAPI& api, const std::string& address) {
    auto& bs = api.BlueSoleil();
    DeviceInfo device{};
    device.Size = sizeof device;
    // TextToAddress raises BFError on a malformed address before the stack is called.
    const TBFAddress a = TextToAddress(address);
    std::memcpy(device.Address, a.data(), 6);

    std::vector<uint8_t> browse(kBrowseBufferSize, 0);
    WriteField<uint32_t>(browse, offsetof(ServiceInfo, Size), sizeof(ServiceInfo));
    uint32_t length = kBrowseBufferSize;
    TBFBluetoothServices out;
    // A failed browse gives an empty list, not an error.
    if (bs.BrowseServices(device, true, length, browse) != kSuccess) return out;

    for (const auto& b : DecodeBlueSoleilBrowse(browse, length)) {
        // Each browsed class gets a fresh zeroed buffer and is searched as the full UUID built
        // from its 16-bit value. A class whose SPP search fails is left out, so only services with
        // a successful search are listed.
        std::vector<uint8_t> search(kSppSearchBufferSize, 0);
        const TGUID uuid = UUIDFromShort(b.ServiceClass);
        WriteField<uint32_t>(search, offsetof(SppExService, Size), sizeof(SppExService));
        WriteField(search, offsetof(SppExService, ClassUuid), ToAbiGuid(uuid));
        uint32_t searchLength = kSppSearchBufferSize;
        if (bs.SearchSppExServices(device, searchLength, search) != kSuccess) continue;
        TBFBluetoothService s;
        s.UUID = uuid;
        s.UUID16 = b.ServiceClass;
        s.Name = b.Name;
        s.Channel = DecodeBlueSoleilSppChannel(search);
        out.push_back(std::move(s));
    }
    return out;
}

} // namespace tumoli::bluetooth
