#pragma once
// The conversions every Bluetooth part shares: address forms, UUIDs and their
// names, the class-of-device text and the transport names.

#include "bluetooth/stack/bf_types.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tumoli::bluetooth {

inline constexpr const char* kNoAddressText = "(00:00:00:00:00:00)";

// "(" + bytes 5..0 as two upper-case hexadecimal digits, ":"-separated + ")".
std::string AddressToText(const TBFAddress& address);
// Reads six hexadecimal pairs after the first character, each followed by one
// separator; byte 5 first. A pair that is not hexadecimal (or a text too short
// to hold six) raises the integer conversion error. Validate outside input
// with CheckAddressText first.
TBFAddress TextToAddress(std::string_view text);
// Raises "Invalid Bluetooth address format." unless the text has the
// 19-character form; lower-case digits pass.
void CheckAddressText(std::string_view text);
bool IsAddressText(std::string_view text);
uint64_t AddressToInt64(const TBFAddress& address);
TBFAddress Int64ToAddress(uint64_t value);
TBFAddress ReverseAddress(const TBFAddress& address);
// Pairs 2-3, 5-6, 8-9, 11-12 of "(12:34:56:78)", the first most significant.
uint32_t IrDAAddressFromText(std::string_view text);

// swap false: value AND 0xFFFFFF; swap true: bytes 0 and 2 change places and
// the top byte is dropped.
uint32_t ConvertClassOfDevice(bool swap, uint32_t value);
std::string ClassOfDeviceText(uint32_t classOfDevice);

std::string TransportName(TBFAPITransport transport);

// {00000000-0000-1000-8000-00805F9B34FB}
extern const TGUID BluetoothBaseUUID;
inline constexpr uint16_t kSerialPortUuid16 = 0x1101;
inline constexpr uint16_t kObexObjectPushUuid16 = 0x1105;
inline constexpr uint16_t kL2capUuid16 = 0x0100;

TGUID UUIDFromShort(uint16_t value);
uint16_t ShortFromUUID(const TGUID& uuid);
inline bool SameUUID(const TGUID& a, const TGUID& b) {
    return a == b;
}
// The 16 bytes in the order the UUID is written: the 32-bit and 16-bit
// fields most significant byte first.
std::array<uint8_t, 16> UUIDToBytes(const TGUID& uuid);
// The inverse: 16 bytes as written (most significant first) to a GUID.
TGUID UUIDFromBytes(const uint8_t bytes[16]);
std::string UUIDToText(const TGUID& uuid); // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"

TGUID FromAbiGuid(const abi::Guid& g);
abi::Guid ToAbiGuid(const TGUID& g);

struct TUUIDString {
    const char* Name;
    TGUID UUID;
};
// The 55 known service UUIDs in their fixed order.
const std::array<TUUIDString, 55>& KnownUUIDs();
// Exact, case-sensitive; the all-zero UUID when no name matches.
TGUID UUIDByName(std::string_view name);
// "Unknown" when no entry has these 16 bytes.
std::string UUIDName(const TGUID& uuid);

} // namespace tumoli::bluetooth
