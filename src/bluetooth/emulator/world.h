#pragma once
// The virtual Bluetooth world the emulated stacks share: local radios (each
// belonging to one stack), remote devices with their pairing state and
// services, and where each device's RFCOMM channels lead.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tumoli::emulator {

enum class StackKind { BlueSoleil, WidComm, Toshiba, Microsoft };

// Byte 0 the least significant, as most stacks hold it.
using Address = std::array<uint8_t, 6>;

struct ServiceEntry {
    std::array<uint8_t, 16> Uuid{}; // as written, most significant byte first
    uint16_t Short = 0;             // the 16-bit form (bytes 2 and 3)
    uint8_t Channel = 0;
    std::string Name; // UTF-8
};

struct Device {
    Address Addr{};
    std::string Name; // UTF-8
    uint32_t ClassOfDevice = 0;
    bool Remembered = false;
    bool Paired = false;
    bool Connected = false;
    std::string Pin; // empty: pairs without a PIN
    std::vector<ServiceEntry> Services;
    // Raw SDP records, handed out as they are by the stack that gives raw
    // records (for peers that send malformed data).
    std::vector<std::vector<uint8_t>> RawSdp;
    // Channel -> link target ("tcp:HOST:PORT" or "unix:PATH").
    std::map<int, std::string> Links;
    bool RefreshedSddb = false; // Toshiba: its records are in the stack's database
};

struct Radio {
    StackKind Stack = StackKind::BlueSoleil;
    Address Addr{};
    std::string Name; // UTF-8
    uint32_t ClassOfDevice = 0;
    uint16_t Manufacturer = 0;
    uint16_t Subversion = 0;
    bool NotStarted = false; // the stack's service is not running
    bool StartFails = false; // and starting it fails
    bool NotReady = false;   // the radio never becomes ready
    // Entry point name -> the code it fails with.
    std::map<std::string, int64_t, std::less<>> Faults;
};

struct World {
    int InquiryMs = 0; // how long a fresh inquiry takes
    int SdpMs = 0;     // how long an uncached service search takes
    std::vector<Radio> Radios;
    std::vector<Device> Devices;
};

std::string AddressText(const Address& a);
std::optional<Address> ParseAddress(std::string_view text);
const char* StackKey(StackKind kind);

} // namespace tumoli::emulator
