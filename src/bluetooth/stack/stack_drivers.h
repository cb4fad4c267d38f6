#pragma once
// One driver per stack: what the layer asks of a stack (loading it, its
// radios, an inquiry, a device's services, PIN registration, pairing
// first) and how the options window names it, in one table, as the
// link-opening half is in transfer/link/link_drivers.h. The layer loops over
// the drivers or looks one up by a radio's stack instead of branching on
// the stack wherever it calls one.
//
// Load and Release run while a reload has the stacks; every other call
// runs with a StackUse held and only for a loaded stack (its bit in
// TBFAPI::BluetoothAPIs set). An empty entry: the stack has no such step.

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
    // Opens the stack and keeps it in loading.Stacks when it works; false
    // (nothing kept, whatever it opened closed again) when it does not.
    bool (*Load)(StackLoading& loading);
    // Closes a loaded stack before the reload drops it.
    void (*Release)(TBFAPI& api);
    // Registers the authenticator for the PIN requests the stack calls back
    // with; raises BFError with the stack's text when it refuses.
    void (*RegisterPin)(TBFAPI& api, TBFAuthenticator& auth, PinRegistration& registration);
    void (*UnregisterPin)(TBFAPI& api, PinRegistration& registration);
    // Bonds before a link is opened, asking the user for the PIN.
    void (*PairFirst)(TBFAPI& api, const TBFAddress& address, const AskPin& askPin);
};

// In the order radios are listed: BlueSoleil, WidComm, Microsoft, Toshiba.
std::span<const StackDriver> StackDrivers();
// In the order Load detects them: BlueSoleil, WidComm, Toshiba, Microsoft.
std::span<const StackDriver* const> StackDriversInLoadOrder();
// Every TBFBluetoothAPI value has one.
const StackDriver& StackDriverOf(TBFBluetoothAPI api);

} // namespace tumoli::bluetooth
