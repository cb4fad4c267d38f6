#pragma once
// BlueZ's adapters and devices written into the Microsoft stack's records,
// and the texts those records carry (UTF-16 names, system code page names).

#include "bluetooth/bluez/bluez_objects.h"
#include "bluetooth/stack/stack_abi.h"

#include <string>
#include <string_view>

namespace tumoli::bluez {

// The stack's name fields: 248 UTF-16 units with the closing zero.
inline constexpr size_t kNameUnits = 248;

void FillRadioInfo(bluetooth::abi::ms::RadioInfo& info, const BluezAdapter& adapter);
// Everything but the size field; a device BlueZ never saw pair or connect
// has no times to give.
void FillDeviceInfo(bluetooth::abi::ms::DeviceInfo& info, const BluezDevice& device);

// UTF-8 into a zero-terminated UTF-16 field of `units` units, cut short
// where it does not fit; invalid bytes become U+FFFD.
void PutWideText(char16_t* field, size_t units, std::string_view utf8);
// A zero-terminated UTF-16 text (at most `units` units) as UTF-8.
std::string WideToUtf8(const char16_t* text, size_t units);

// The name as the system code page spells it, or empty when it cannot
// spell all of it (the layer then takes the record's UTF-16 name).
std::string CodePageName(std::string_view utf8);
// A device lookup's instance name: the name cut as the device record's name
// field cuts it (whole characters), in the system code page as above. A
// longer name would not fit the caller's result buffer and end its list.
std::string InstanceName(std::string_view utf8);

} // namespace tumoli::bluez
