#pragma once
// One driver per stack: what the layer asks of a stack (its radios, an
// inquiry, a device's services) and how the options window names it, in
// one table, as the link-opening half is in transfer/link/link_drivers.h.
// The layer loops over the drivers or looks one up by a radio's stack
// instead of branching on the stack wherever it calls one.
//
// Each call runs with a StackUse held and only for a loaded stack (its bit
// in TBFAPI::BluetoothAPIs set).

#include "bluetooth/stack/stack_ops.h"

#include <optional>
#include <span>
#include <string>

namespace tumoli::bluetooth {

struct StackDriver {
    TBFBluetoothAPI Api;
    // The device-information line: "蓝牙驱动: " + this.
    const char* DriverName;
    void (*Radios)(TBFAPI& api, TBFBluetoothRadios& radios);
    // Nothing when the inquiry fails.
    std::optional<TBFBluetoothDevices> (*Inquiry)(TBFAPI& api, const TBFBluetoothRadio& radio,
                                                  bool useCache, const ServicesFor& services);
    TBFBluetoothServices (*Services)(TBFAPI& api, const std::string& address, bool useCache);
};

// In the order radios are listed: BlueSoleil, WidComm, Microsoft, Toshiba.
std::span<const StackDriver> StackDrivers();
// Every TBFBluetoothAPI value has one.
const StackDriver& StackDriverOf(TBFBluetoothAPI api);

} // namespace tumoli::bluetooth
