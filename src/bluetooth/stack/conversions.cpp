/*
 * Implements the shared conversions: address text and number forms, IrDA addresses,
 * class-of-device text, UUIDs in struct, byte and text form, and the table of known service names.
 * Hexadecimal text is read pair by pair through HexPair, which raises BFError with an
 * integer-conversion message on a bad or missing pair. Class-of-device text looks up the major and
 * minor bits in kMajorClasses after a separate LAN access point case. The known-UUID table is
 * built on first use and searched linearly, both by name and by UUID.
 */
#include "bluetooth/stack/conversions.h"

#include <cstdio>
#include <cstring>

namespace tumoli::bluetooth {
namespace {

// Returns -1 for any character that is not a hexadecimal digit.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Two hexadecimal digits at pos, or the integer conversion error.
uint8_t HexPair(std::string_view text, size_t pos) {
    // A pos at or past the end gives an empty pair, and a pair cut short by the end has size 1.
    // Both count as invalid, and the message quotes what was there, for example '$G1' for "G1" or
    // '$' for nothing.
    const std::string_view pair = pos < text.size() ? text.substr(pos, 2) : std::string_view{};
    const int hi = pair.size() == 2 ? HexDigit(pair[0]) : -1;
    const int lo = pair.size() == 2 ? HexDigit(pair[1]) : -1;
    if (hi < 0 || lo < 0)
        throw BFError("'$" + std::string(pair) + "' is not a valid integer value");
    return static_cast<uint8_t>(hi * 16 + lo);
}

// Minor values are the class bits already masked with 0xFC, so they are the minor number times 4.
struct MinorWord {
    uint32_t Minor;
    const char* Word;
};
struct MajorClass {
    uint32_t Major;
    const char* Template;
    std::initializer_list<MinorWord> Minors;
};

// Major is matched against the class AND 0x1F00, and Minor against the class AND 0xFC. For
// example, class 0x20C has major 0x200 and minor 0x0C and gives "Phone Smartphone". A pair missing
// from the table falls through to the unknown text.
const MajorClass kMajorClasses[] = {
    {0x100,
     "Computer %s",
     {{0x00, "Unclassified"},
      {0x04, "Desktop"},
      {0x08, "Server"},
      {0x0C, "Laptop"},
      {0x10, "Handheld"},
      {0x14, "Palm Sized"},
      {0x18, "Wearable"}}},
    {0x200,
     "Phone %s",
     {{0x00, "Unclassified"},
      {0x04, "Cellular"},
      {0x08, "Cordless"},
      {0x0C, "Smartphone"},
      {0x10, "Wired Modem"},
      {0x14, "Common ISDN Access"},
      {0x18, "SIM Card Reader"}}},
    {0x400,
     "AV %s",
     {{0x00, "Unclassified"},
      {0x04, "Headset"},
      {0x08, "Hands Free"},
      {0x0C, "Head and Hand"},
      {0x10, "Microphone"},
      {0x14, "Loudspeaker"},
      {0x18, "Headphones"},
      {0x1C, "Portable Audio"},
      {0x20, "Car Audio"},
      {0x24, "Set Top Box"},
      {0x28, "HiFi Audio"},
      {0x2C, "VCR"},
      {0x30, "Video Camera"},
      {0x34, "CamCoder"},
      {0x38, "Video Monitor"},
      {0x3C, "Video Display and Loudspeaker"},
      {0x40, "Video Conference"},
      {0x48, "Game or Toy"}}},
    {0x500,
     "Peripheral %s",
     {{0x00, "Unclassified"},
      {0x04, "Joystick"},
      {0x08, "GamePad"},
      {0x0C, "Remote Control"},
      {0x10, "Sense"},
      {0x40, "Keyboard"},
      {0x80, "Point"},
      {0xC0, "Key or Point"}}},
    {0x600,
     "Image %s",
     {{0x10, "Display"}, {0x20, "Camera"}, {0x40, "Scanner"}, {0x80, "Printer"}}},
};

// A LAN access point's minor class is its load factor in bits 5 to 7, as the
// Bluetooth assigned numbers have it; the value 7 (no service) has no word.
const char* const kLapLoadWords[] = {"Full", "17", "33", "50", "67", "83", "99"};

// Replaces only the first "%s"; every template passed here holds exactly one.
std::string Fill(const char* templ, const char* word) {
    std::string out(templ);
    const auto at = out.find("%s");
    return out.replace(at, 2, word);
}

// Known16 and Guid only shorten the table entries.
TGUID Known16(uint16_t v) {
    return UUIDFromShort(v);
}
TGUID Guid(uint32_t d1, uint16_t d2, uint16_t d3, std::array<uint8_t, 8> d4) {
    return TGUID{d1, d2, d3, d4};
}

} // namespace

const TGUID BluetoothBaseUUID{
    0x00000000, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};

std::string AddressToText(const TBFAddress& a) {
    // Byte 5 is printed first. The text is 19 characters, so with its terminator it fits the
    // 20-byte buffer. For example, bytes {0x66,0x55,0x44,0x33,0x22,0x11} print as
    // "(11:22:33:44:55:66)".
    char buf[20];
    std::snprintf(buf, sizeof buf, "(%02X:%02X:%02X:%02X:%02X:%02X)", a[5], a[4], a[3], a[2], a[1],
                  a[0]);
    return buf;
}

TBFAddress TextToAddress(std::string_view text) {
    TBFAddress a{};
    // Pairs are read at offsets 1, 4, 7, 10, 13 and 16, and the first pair lands in byte 5. The
    // separator characters are never checked here.
    for (int i = 0; i < 6; ++i)
        a[5 - i] = HexPair(text, 1 + 3 * static_cast<size_t>(i));
    return a;
}

bool IsAddressText(std::string_view text) {
    // After the length, the brackets and colons are checked at their fixed positions, then every
    // character against the allowed set. The c == 0 test is needed because strchr also matches the
    // set's own terminator when asked for a null character.
    if (text.size() != 19) return false;
    static const size_t seps[] = {0, 3, 6, 9, 12, 15, 18};
    static const char sepChars[] = {'(', ':', ':', ':', ':', ':', ')'};
    for (int i = 0; i < 7; ++i)
        if (text[seps[i]] != sepChars[i]) return false;
    for (char c : text)
        if (!std::strchr("():0123456789ABCDEFabcdef", c) || c == 0) return false;
    return true;
}

void CheckAddressText(std::string_view text) {
    if (!IsAddressText(text)) throw BFError("Invalid Bluetooth address format.");
}

uint64_t AddressToInt64(const TBFAddress& a) {
    return AddressValue(a);
}

TBFAddress Int64ToAddress(uint64_t v) {
    return AddressFromValue(v);
}

TBFAddress ReverseAddress(const TBFAddress& a) {
    return {a[5], a[4], a[3], a[2], a[1], a[0]};
}

uint32_t IrDAAddressFromText(std::string_view text) {
    uint32_t v = 0;
    // Each pair shifts the value left by 8 bits, so "(12:34:56:78)" gives 0x12345678. No separator
    // or length check is made beyond what HexPair does.
    for (size_t pos : {1, 4, 7, 10})
        v = (v << 8) | HexPair(text, pos);
    return v;
}

uint32_t ConvertClassOfDevice(bool swap, uint32_t value) {
    if (!swap) return value & 0xFFFFFF;
    // For example, 0x112233 becomes 0x332211: the low byte moves to bits 16-23, the middle byte
    // stays, and bits 16-23 move down. Bits above 23 are dropped in both modes.
    return (value & 0xFF) * 65536 + (value & 0xFF00) + ((value / 65536) & 0xFF);
}

std::string ClassOfDeviceText(uint32_t cod) {
    const uint32_t major = cod & 0x1F00;
    const uint32_t minor = cod & 0xFC;
    // A LAN access point takes its word from bits 5-7, so 0x340 has load 2 and gives "LAP 33".
    // Load 7 falls through to the table, which has no 0x300 entry, and ends as the unknown text.
    if (major == 0x300) {
        const uint32_t load = (cod >> 5) & 7;
        if (load < 7) return Fill("LAP %s", kLapLoadWords[load]);
    }
    for (const auto& m : kMajorClasses) {
        if (m.Major != major) continue;
        for (const auto& w : m.Minors)
            if (w.Minor == minor) return Fill(m.Template, w.Word);
    }
    // Gives "<Unknown> device class".
    return Fill("<%s> device class", "Unknown");
}

std::string TransportName(TBFAPITransport t) {
    switch (t) {
    case atBluetooth:
        return "Bluetooth";
    case atIrDA:
        return "IrDA";
    case atCOM:
        return "COM port";
    }
    // A value outside the three enumerators gives an empty string.
    return "";
}

TGUID UUIDFromShort(uint16_t value) {
    TGUID g = BluetoothBaseUUID;
    // Only D1 changes, so the 16-bit value fills the low half of the first field. For example,
    // 0x1101 gives {00001101-0000-1000-8000-00805F9B34FB}.
    g.D1 = value;
    return g;
}

uint16_t ShortFromUUID(const TGUID& uuid) {
    // Drops the upper half of D1 and never compares the rest with the base UUID, so every UUID
    // yields some value.
    return static_cast<uint16_t>(uuid.D1 & 0xFFFF);
}

std::array<uint8_t, 16> UUIDToBytes(const TGUID& g) {
    std::array<uint8_t, 16> b{};
    b[0] = static_cast<uint8_t>(g.D1 >> 24);
    b[1] = static_cast<uint8_t>(g.D1 >> 16);
    b[2] = static_cast<uint8_t>(g.D1 >> 8);
    b[3] = static_cast<uint8_t>(g.D1);
    b[4] = static_cast<uint8_t>(g.D2 >> 8);
    b[5] = static_cast<uint8_t>(g.D2);
    b[6] = static_cast<uint8_t>(g.D3 >> 8);
    b[7] = static_cast<uint8_t>(g.D3);
    // The D4 bytes are copied in their stored order; only D1, D2 and D3 are split most significant
    // byte first.
    for (size_t i = 0; i < 8; ++i)
        b[8 + i] = g.D4[i];
    return b;
}

TGUID UUIDFromBytes(const uint8_t b[16]) {
    TGUID g;
    g.D1 = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
    // This reverses UUIDToBytes, so a round trip returns the same GUID.
    g.D2 = static_cast<uint16_t>((b[4] << 8) | b[5]);
    g.D3 = static_cast<uint16_t>((b[6] << 8) | b[7]);
    for (size_t i = 0; i < 8; ++i)
        g.D4[i] = b[8 + i];
    return g;
}

std::string UUIDToText(const TGUID& g) {
    // The text is 38 characters, so with its terminator it fits the 40-byte buffer.
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.D1, g.D2,
                  g.D3, g.D4[0], g.D4[1], g.D4[2], g.D4[3], g.D4[4], g.D4[5], g.D4[6], g.D4[7]);
    return buf;
}

TGUID FromAbiGuid(const abi::Guid& a) {
    TGUID g{a.Data1, a.Data2, a.Data3, {}};
    // Data4 is copied as its 8 bytes in order; the other fields are assigned one by one.
    std::memcpy(g.D4.data(), a.Data4, 8);
    return g;
}

abi::Guid ToAbiGuid(const TGUID& g) {
    abi::Guid a{g.D1, g.D2, g.D3, {}};
    std::memcpy(a.Data4, g.D4.data(), 8);
    return a;
}

const std::array<TUUIDString, 55>& KnownUUIDs() {
    // The table is built on the first call and kept for the program's life. The last two entries
    // are full 128-bit values whose base differs from the Bluetooth base UUID, so UUIDFromShort
    // cannot produce them.
    static const std::array<TUUIDString, 55> table = {{
        {"Service Discovery Server", Known16(0x1000)},
        {"Browse Group Descriptor", Known16(0x1001)},
        {"Public Browse Group", Known16(0x1002)},
        {"Serial Port", Known16(0x1101)},
        {"LAN Access Using PPP", Known16(0x1102)},
        {"Dial-up Networking", Known16(0x1103)},
        {"IrMC Sync", Known16(0x1104)},
        {"OBEX Object Push", Known16(0x1105)},
        {"OBEX File Transfer", Known16(0x1106)},
        {"IrMC Sync Command", Known16(0x1107)},
        {"Headset", Known16(0x1108)},
        {"Cordless Telephony", Known16(0x1109)},
        {"Audio Source", Known16(0x110A)},
        {"Audio Sink", Known16(0x110B)},
        {"AV Remote Control Target", Known16(0x110C)},
        {"Advanced Audio Distribution", Known16(0x110D)},
        {"AV Remote Control", Known16(0x110E)},
        {"Video Conferencing", Known16(0x110F)},
        {"Intercom", Known16(0x1110)},
        {"Fax", Known16(0x1111)},
        {"Headset Audio Gateway", Known16(0x1112)},
        {"WAP", Known16(0x1113)},
        {"WAP Client", Known16(0x1114)},
        {"PANU", Known16(0x1115)},
        {"NAP", Known16(0x1116)},
        {"GN", Known16(0x1117)},
        {"Direct Printing", Known16(0x1118)},
        {"Reference Printing", Known16(0x1119)},
        {"Imaging", Known16(0x111A)},
        {"Imaging Responder", Known16(0x111B)},
        {"Imaging Automatic Archive", Known16(0x111C)},
        {"Imaging Reference Objects", Known16(0x111D)},
        {"Hands Free", Known16(0x111E)},
        {"Hands Free Audio Gateway", Known16(0x111F)},
        {"Direct Printing Reference Objects", Known16(0x1120)},
        {"Reflected UI", Known16(0x1121)},
        {"Basic Printing", Known16(0x1122)},
        {"Printing Status", Known16(0x1123)},
        {"Human Interface Device", Known16(0x1124)},
        {"Hardcopy Cable Replacement", Known16(0x1125)},
        {"HCR Print", Known16(0x1126)},
        {"HCR Scan", Known16(0x1127)},
        {"Common ISDN Access", Known16(0x1128)},
        {"Video Conferencing GW", Known16(0x1129)},
        {"UDIMT", Known16(0x112A)},
        {"UDITA", Known16(0x112B)},
        {"Audio Video", Known16(0x112C)},
        {"SIM Access", Known16(0x112D)},
        {"PnP Information", Known16(0x1200)},
        {"Generic Networking", Known16(0x1201)},
        {"Generic File Transfer", Known16(0x1202)},
        {"Generic Audio", Known16(0x1203)},
        {"Generic Telephony", Known16(0x1204)},
        {"Nokia OBEX PC Suite",
         Guid(0x00005005, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x02, 0xEE, 0x00, 0x00, 0x01})},
        {"SyncML Client",
         Guid(0x00000002, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x02, 0xEE, 0x00, 0x00, 0x02})},
    }};
    return table;
}

TGUID UUIDByName(std::string_view name) {
    // Scans in table order and returns the first exact match.
    for (const auto& k : KnownUUIDs())
        if (name == k.Name) return k.UUID;
    return TGUID{};
}

std::string UUIDName(const TGUID& uuid) {
    for (const auto& k : KnownUUIDs())
        if (k.UUID == uuid) return k.Name;
    return "Unknown";
}

} // namespace tumoli::bluetooth
