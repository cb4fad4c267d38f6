/*
 * Drives the WidComm stack. Loading needs the install, the library, a running stack server and a
 * ready device; if any check fails, the library is freed again. Pairing bonds with a PIN from the
 * caller only when no bond exists yet. Radio info, inquiry and service discovery fill fixed blocks
 * that the record decoders read.
 */
#include "bluetooth/stack/authenticator.h"
#include "bluetooth/stack/name_text.h"
#include "bluetooth/stack/stack_ops.h"
#include "bluetooth/stack/stack_records.h"

#include <memory>

namespace tumoli::bluetooth {

using namespace abi::widcomm;

bool LoadWidComm(StackLoading& loading) {
    if (!loading.Provider.WidCommInstalled()) return false;
    auto wd = loading.Provider.OpenWidComm();
    if (!wd) return false;
    wd->InitDll(); // its result says nothing the next calls do not
    if (!wd->IsStackServerUp() || !wd->IsDeviceReady()) {
        wd->FreeDll();
        return false;
    }
    loading.Stacks.WidComm = std::move(wd);
    return true;
}

void ReleaseWidComm(TBFAPI& api) {
    api.WidComm().FreeDll();
}

void WidCommPairFirst(TBFAPI& api, const TBFAddress& address, const AskPin& askPin) {
    // When a bond already exists, no PIN is asked for.
    if (api.WidComm().BondQuery(address)) return;
    const std::string pin = askPin();
    // An empty PIN ends pairing quietly, without an error.
    if (pin.empty()) return;
    // The PIN is cut to a UTF-8 prefix of at most kMaxPinBytes; an already-bonded reply counts as
    // success.
    const uint8_t r = api.WidComm().Bond(address, Utf8Prefix(pin, kMaxPinBytes));
    if (r != kBondSuccess && r != kBondAlreadyBonded) throw BFError("Unable pairing with device.");
}

void WidCommRadios(TBFAPI& api, TBFBluetoothRadios& radios) {
    auto& wd = api.WidComm();
    VersionInfo info{};
    // Unlike the Toshiba path, failing to read the local radio throws.
    if (!wd.GetLocalDeviceVersionInfo(info))
        throw BFError("Unable to retrieve local radio information.");
    TBFBluetoothRadio radio = DecodeWidCommVersionInfo(BytesOf(info));
    uint8_t name[kLocalNameSize] = {};
    if (wd.GetLocalDeviceName(name))
        radio.Name = CleanName(Utf8Text(ReadTextField(ByteSpan(name), 0, sizeof name)));
    radios.push_back(std::move(radio));
}

std::optional<TBFBluetoothDevices> WidCommInquiry(TBFAPI& api, const TBFBluetoothRadio& radio,
                                                  bool useCache, const ServicesFor& services) {
    auto block = std::make_unique<InquiryBlock>();
    // nullopt marks a failed inquiry, which is distinct from an empty list of devices.
    if (!api.WidComm().Inquiry(*block, useCache)) return std::nullopt;
    TBFBluetoothDevices devices;
    for (auto& f : DecodeWidCommInquiry(BytesOf(*block))) {
        TBFBluetoothDevice d(radio);
        d.Address = AddressToText(f.Address);
        d.AddressValue = AddressToInt64(f.Address);
        d.ClassOfDevice = f.ClassOfDevice;
        d.Name = f.Name;
        // Paired devices are also the remembered ones.
        d.Paired = d.Remembered = f.Paired;
        d.Connected = f.Connected;
        if (services) d.Services = services(d);
        devices.push_back(std::move(d));
    }
    return devices;
}

TBFBluetoothServices WidCommServices(TBFAPI& api, const std::string& address) {
    auto block = std::make_unique<ServiceBlock>();
    if (!api.WidComm().Discovery(TextToAddress(address), *block)) return {};
    return DecodeWidCommServices(BytesOf(*block));
}

} // namespace tumoli::bluetooth
