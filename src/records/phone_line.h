#pragma once
// A line of the phone list: a device-type digit, the 19-character address
// text "(XX:XX:XX:XX:XX:XX)" and the device name, with no separators.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tumoli::records {

struct PhoneLine {
    int IconIndex = 3; // the type digit
    std::string Address;
    std::string Name;
};

// Digit from the major device class (bits 8 to 12 of the class of device):
// phone '0', LAN/network access point '1', computer '2', anything else '3'.
char DeviceTypeDigit(uint32_t classOfDevice);

std::string FormatPhoneLine(char typeDigit, std::string_view address, std::string_view name);

// Nothing when the line is shorter than a digit and an address.
std::optional<PhoneLine> ParsePhoneLine(std::string_view line);

} // namespace tumoli::records
