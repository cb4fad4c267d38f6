#pragma once
// The virtual Bluetooth world the emulated stacks share: local radios (each
// belonging to one stack), remote devices with their pairing state and
// services, and where each device's RFCOMM channels lead.

#include "bluetooth/stack/bluetooth_address.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tumoli::emulator {

enum class StackKind { BlueSoleil, WidComm, Toshiba, Microsoft };

using bluetooth::TBFAddress;

struct ServiceEntry {
    std::array<uint8_t, 16> Uuid{}; // as written, most significant byte first
    uint16_t Short = 0;             // the 16-bit form (bytes 2 and 3)
    uint8_t Channel = 0;
    std::string Name; // UTF-8
};

// Where an RFCOMM link leads: a loopback TCP address or a Unix socket
// (nothing else can be written in a world file).
struct LinkTarget {
    enum class Kind { Tcp, Unix };
    Kind Family = Kind::Tcp;
    std::string Host; // Tcp: an IPv4 loopback literal or "::1"
    uint16_t Port = 0;
    std::string Path; // Unix: an absolute path
};

// What an RFCOMM link does wrong, for tests of a client's error paths.
// Bytes count what the phone received from the PC.
struct LinkFault {
    enum class Kind {
        None,
        Refuse, // the phone refuses the connection
        Stall,  // after AfterBytes, nothing moves in either direction
        Drop,   // after AfterBytes, the link breaks off
        Hang    // a blocking connect call does not return while the world says so
    };
    Kind What = Kind::None;
    uint64_t AfterBytes = 0;
};

struct Link {
    std::optional<LinkTarget> Target; // none: every connection is refused
    int ConnectMs = 0;                // how long the connection takes to come up (or fail)
    LinkFault Fault;
};

struct Device {
    TBFAddress Addr{};
    std::string Name; // UTF-8
    uint32_t ClassOfDevice = 0;
    bool Remembered = false;
    bool Paired = false;
    bool Connected = false;
    std::string Pin; // empty: pairs without a PIN
    // The phone asks for authentication on every link, as when the PC asks.
    bool Authenticates = false;
    std::vector<ServiceEntry> Services;
    // Raw SDP records, handed out as they are by the stack that gives raw
    // records (for peers that send malformed data).
    std::vector<std::vector<uint8_t>> RawSdp;
    // Channel -> where a link to it leads.
    std::map<int, Link> Links;
    bool RefreshedSddb = false; // Toshiba: its records are in the stack's database
};

struct Radio {
    StackKind Stack = StackKind::BlueSoleil;
    TBFAddress Addr{};
    std::string Name; // UTF-8
    uint32_t ClassOfDevice = 0;
    uint16_t Manufacturer = 0;
    uint16_t Subversion = 0;
    bool NotStarted = false; // the stack's service is not running
    bool StartFails = false; // and starting it fails
    bool NotReady = false;   // the radio never becomes ready
    // Virtual COM port names the stack lists as its own before any is
    // made (Toshiba).
    std::vector<std::string> ComPorts;
    // Entry point name -> the code it fails with.
    std::map<std::string, int64_t, std::less<>> Faults;
};

struct World {
    int InquiryMs = 0; // how long a fresh inquiry takes
    int SdpMs = 0;     // how long an uncached service search takes
    std::vector<Radio> Radios;
    std::vector<Device> Devices;
};

std::string AddressText(const TBFAddress& a);
std::optional<TBFAddress> ParseAddress(std::string_view text);
const char* StackKey(StackKind kind);

// "tcp:127.0.0.1:6500", "tcp:[::1]:6500" or "unix:/absolute/path".
std::optional<LinkTarget> ParseLinkTarget(std::string_view text);
// "refuse", "hang", "stall", "stall after BYTES", "drop after BYTES" (a
// bare "drop" breaks off as soon as the link is up).
std::optional<LinkFault> ParseLinkFault(std::string_view text);

} // namespace tumoli::emulator
