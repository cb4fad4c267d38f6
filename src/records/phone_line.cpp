/*
 * Builds and reads phone-list lines: a type digit from the class of device, then the fixed-width
 * address and the name, joined with no separators.
 */
#include "records/phone_line.h"

namespace tumoli::records {

namespace {
constexpr size_t kAddressLength = 19;
}

char DeviceTypeDigit(uint32_t classOfDevice) {
    // For example, class 0x5A020C shifted right by 8 and masked with 0x1F gives 2, a phone, so the
    // digit is '0'.
    switch ((classOfDevice >> 8) & 0x1F) {
    case 2:
        return '0';
    case 3:
        return '1';
    case 1:
        return '2';
    default:
        return '3';
    }
}

std::string FormatPhoneLine(char typeDigit, std::string_view address, std::string_view name) {
    std::string line(1, typeDigit);
    line += address;
    line += name;
    return line;
}

std::optional<PhoneLine> ParsePhoneLine(std::string_view line) {
    if (line.size() < 1 + kAddressLength) return std::nullopt;
    PhoneLine p;
    // A first character that is not a digit falls back to icon 3.
    p.IconIndex = (line[0] >= '0' && line[0] <= '9') ? line[0] - '0' : 3;
    p.Address = line.substr(1, kAddressLength);
    // The name is the rest of the line; it is empty for a line of exactly 20 characters.
    p.Name = line.substr(1 + kAddressLength);
    return p;
}

} // namespace tumoli::records
