#pragma once
// Radios and devices read from BlueZ over the bus, and a fresh inquiry:
// StartDiscovery on every powered adapter, the devices that appear
// (InterfacesAdded) or show they are in reach (PropertiesChanged) during the
// inquiry time, as bluetoothd signals them, noted in the order they
// answered, then StopDiscovery.
//
// Blocking, on the caller's thread, each with a bus connection of its own;
// no call waits on the bus longer than its time-out.

#include "bluetooth/bluez/bluez_objects.h"

#include <optional>
#include <vector>

namespace tumoli::bluez {

// Nothing when BlueZ cannot be reached.
std::optional<BluezInventory> ReadInventory();

// The adapter a link to the device goes out from (see LinkDevice): all
// zero when BlueZ knows none, and the kernel then picks. Left to itself it
// takes the adapter registered last, which may hold no key for the device
// and pair again, unasked; every link to a device goes out from one
// adapter.
TBFAddress LinkSource(const TBFAddress& device);

// The devices that answered, as known after the inquiry; nothing when BlueZ
// cannot be reached or no adapter would start discovering.
std::optional<std::vector<BluezDevice>> FreshInquiry(int inquiryMs);

} // namespace tumoli::bluez
