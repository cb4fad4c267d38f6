#include "bluetooth/stack/stack_drivers.h"

#include <array>

namespace tumoli::bluetooth {
namespace {

// Some stacks fail an inquiry by raising, one by giving nothing, and two
// look at the service cache: the table gives them one shape.
const std::array<StackDriver, kBluetoothApiCount> kDrivers = {{
    {baBlueSoleil, "BlueSoleil", &BlueSoleilRadios,
     [](TBFAPI& api, const TBFBluetoothRadio& radio, bool useCache,
        const ServicesFor& services) -> std::optional<TBFBluetoothDevices> {
         return BlueSoleilInquiry(api, radio, useCache, services);
     },
     [](TBFAPI& api, const std::string& address, bool) { return BlueSoleilServices(api, address); },
     &LoadBlueSoleil, &ReleaseBlueSoleil, &RegisterBlueSoleilPin, &UnregisterBlueSoleilPin,
     nullptr},
    {baWidComm, "WidComm", &WidCommRadios, &WidCommInquiry,
     [](TBFAPI& api, const std::string& address, bool) { return WidCommServices(api, address); },
     &LoadWidComm, &ReleaseWidComm, nullptr, nullptr, &WidCommPairFirst},
    {baWinSock, "Microsoft", &MsRadios,
     [](TBFAPI& api, const TBFBluetoothRadio& radio, bool useCache,
        const ServicesFor& services) -> std::optional<TBFBluetoothDevices> {
         return MsInquiry(api, radio, useCache, services);
     },
     &MsServices, &LoadMsBluetooth, nullptr, &RegisterMsPin, &UnregisterMsPin, nullptr},
    {baToshiba, "Toshiba", &ToshibaRadios,
     [](TBFAPI& api, const TBFBluetoothRadio& radio, bool useCache,
        const ServicesFor& services) -> std::optional<TBFBluetoothDevices> {
         return ToshibaInquiry(api, radio, useCache, services);
     },
     &ToshibaServices, &LoadToshiba, &ReleaseToshiba, nullptr, nullptr, nullptr},
}};

// The order the system detected them in.
const std::array<const StackDriver*, kBluetoothApiCount> kLoadOrder = {&kDrivers[0], &kDrivers[1],
                                                                       &kDrivers[3], &kDrivers[2]};

} // namespace

std::span<const StackDriver> StackDrivers() {
    return kDrivers;
}

const StackDriver& StackDriverOf(TBFBluetoothAPI api) {
    for (const StackDriver& d : kDrivers)
        if (d.Api == api) return d;
    // The enumeration has no other value; a corrupted one gets the first.
    return kDrivers.front();
}

std::span<const StackDriver* const> StackDriversInLoadOrder() {
    return kLoadOrder;
}

} // namespace tumoli::bluetooth
