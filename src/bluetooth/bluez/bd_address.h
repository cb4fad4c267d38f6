#pragma once
// A Bluetooth device address in the forms this stack meets: six bytes with
// byte 0 the least significant (the kernel's and the Microsoft stack's
// order), BlueZ's text "AA:BB:CC:DD:EE:FF" (most significant first), the
// program's text "(AA:BB:CC:DD:EE:FF)", the 48-bit number, and the last
// part of a BlueZ device object path, "dev_AA_BB_CC_DD_EE_FF".

#include "bluetooth/stack/bluetooth_address.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tumoli::bluez {

using bluetooth::TBFAddress;

using bluetooth::AddressFromValue;
using bluetooth::AddressValue;

// "AA:BB:CC:DD:EE:FF"; with parentheses: "(AA:BB:CC:DD:EE:FF)".
std::string AddressText(const TBFAddress& address, bool parenthesised = false);

// The text with or without the parentheses, hexadecimal digits of either case.
std::optional<TBFAddress> ParseAddressText(std::string_view text);

// The address a device object path ends in ("/org/bluez/hci0/dev_00_1A_...").
std::optional<TBFAddress> AddressOfDevicePath(std::string_view path);

} // namespace tumoli::bluez
