/*
 * Turns the text of a world file into a World. ParseWorld reads the text line by line, tracks the
 * section opened by the last header, and hands each key's value to a small parser for numbers,
 * flags, service classes, hex bytes, port names, addresses, link targets or faults. Each [radio]
 * or [device] header appends a new entry, which the keys below it fill in. The first bad line
 * stops parsing with a WorldError carrying its line number. Addresses are written here in
 * parentheses as colon-separated hex, most significant byte first.
 */
#include "bluetooth/emulator/world_file.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace tumoli::emulator {
namespace {

// Strips only spaces, tabs and carriage returns, so a file with CRLF line ends parses the same as
// one with LF.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Accepts decimal, or hexadecimal after a 0x or 0X prefix with at least one digit following it.
// The whole trimmed text must be consumed and must fit in int64_t, so "12ms", an empty string or
// an out-of-range number gives nullopt.
std::optional<int64_t> Number(std::string_view s) {
    s = Trim(s);
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    int64_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// The match is case-sensitive, so "Yes" or "on" is rejected rather than read as a flag.
std::optional<bool> Flag(std::string_view s) {
    s = Trim(s);
    if (s == "yes" || s == "true" || s == "1") return true;
    if (s == "no" || s == "false" || s == "0") return false;
    return std::nullopt;
}

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "0x1105" or a braced 128-bit UUID.
std::optional<ServiceEntry> ServiceClass(std::string_view s) {
    // Both forms leave the 16 bytes in Uuid with the most significant byte first. Short is taken
    // from bytes 2 and 3 in both cases, even for a full UUID.
    ServiceEntry e;
    if (!s.empty() && s.front() == '{') {
        // 38 characters means 32 hex digits, four dashes and two braces. Dashes are skipped
        // wherever they stand, but the k limit and the final count demand exactly 16 byte pairs. A
        // dash that splits a pair fails in Hex.
        if (s.size() != 38 || s.back() != '}') return std::nullopt;
        size_t k = 0;
        for (size_t i = 1; i + 1 < s.size();) {
            if (s[i] == '-') {
                ++i;
                continue;
            }
            const int hi = Hex(s[i]), lo = i + 1 < s.size() ? Hex(s[i + 1]) : -1;
            if (hi < 0 || lo < 0 || k >= 16) return std::nullopt;
            e.Uuid[k++] = static_cast<uint8_t>(hi * 16 + lo);
            i += 2;
        }
        if (k != 16) return std::nullopt;
    } else {
        const auto v = Number(s);
        if (!v || *v < 0 || *v > 0xFFFF) return std::nullopt;
        // A 16-bit class fills a fixed 16-byte base and then overwrites bytes 2 and 3 with its
        // value. For example, 0x1105 puts 0x11 and 0x05 there, and Short becomes 0x1105.
        static const uint8_t base[16] = {0,    0,    0,    0,    0x00, 0x00, 0x10, 0x00,
                                         0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
        std::copy(std::begin(base), std::end(base), e.Uuid.begin());
        e.Uuid[2] = static_cast<uint8_t>(*v >> 8);
        e.Uuid[3] = static_cast<uint8_t>(*v);
    }
    e.Short = static_cast<uint16_t>(e.Uuid[2] << 8 | e.Uuid[3]);
    return e;
}

// "CLASS CHANNEL NAME..."
std::optional<ServiceEntry> Service(std::string_view s) {
    // Example: "0x1105 3 Object Push" gives class 0x1105, channel 3 and the name "Object Push".
    // With no text after the channel, the name is empty. Service channels run from 0 to 30.
    s = Trim(s);
    const auto sp1 = s.find(' ');
    if (sp1 == std::string_view::npos) return std::nullopt;
    auto e = ServiceClass(s.substr(0, sp1));
    if (!e) return std::nullopt;
    std::string_view rest = Trim(s.substr(sp1 + 1));
    const auto sp2 = rest.find(' ');
    const auto channel = Number(rest.substr(0, sp2));
    if (!channel || *channel < 0 || *channel > 30) return std::nullopt;
    e->Channel = static_cast<uint8_t>(*channel);
    e->Name = sp2 == std::string_view::npos ? "" : std::string(Trim(rest.substr(sp2 + 1)));
    return e;
}

// Whitespace may appear anywhere, even between the two digits of one byte. An odd number of digits
// fails, and an empty value gives an empty byte list.
std::optional<std::vector<uint8_t>> HexBytes(std::string_view s) {
    std::vector<uint8_t> out;
    int hi = -1;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\r') continue;
        const int v = Hex(c);
        if (v < 0) return std::nullopt;
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(static_cast<uint8_t>(hi * 16 + v));
            hi = -1;
        }
    }
    if (hi >= 0) return std::nullopt;
    return out;
}

// "COM3 com4": names of 1 to 6 visible ASCII characters.
std::optional<std::vector<std::string>> PortNames(std::string_view s) {
    // Names are split on spaces only. A tab or other control character inside a name, a non-ASCII
    // byte, or a name longer than 6 characters rejects the whole value. An empty value gives an
    // empty list.
    std::vector<std::string> out;
    while (!(s = Trim(s)).empty()) {
        const auto end = std::min(s.find(' '), s.size());
        const std::string_view name = s.substr(0, end);
        if (name.size() > 6) return std::nullopt;
        for (char c : name)
            if (c <= ' ' || c > '~') return std::nullopt;
        out.emplace_back(name);
        s.remove_prefix(end);
    }
    return out;
}

// The section is None until the first header, so a key before any header fails.
enum class Section { None, World, Radio, Device };

} // namespace

std::variant<World, WorldError> ParseWorld(std::string_view text) {
    World world;
    Section section = Section::None;
    int lineNo = 0;
    // The lambda captures lineNo by reference, so each error carries the number of the line being
    // read when the error is built.
    const auto fail = [&](std::string message) -> std::variant<World, WorldError> {
        return WorldError{lineNo, std::move(message)};
    };
    while (!text.empty()) {
        // Lines count from 1 and include blank and comment lines, so the number matches the line
        // in the file.
        ++lineNo;
        const auto nl = text.find('\n');
        std::string_view line = Trim(text.substr(0, nl));
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        // Lines starting with # or ; are comments. A # written after a value is not stripped and
        // becomes part of the value.
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        // Headers must match exactly after trimming, so "[ radio ]" or "[Radio]" is reported as an
        // unknown section.
        if (line.front() == '[') {
            if (line == "[world]") {
                section = Section::World;
            } else if (line == "[radio]") {
                section = Section::Radio;
                world.Radios.emplace_back();
            } else if (line == "[device]") {
                section = Section::Device;
                world.Devices.emplace_back();
            } else {
                return fail("unknown section " + std::string(line));
            }
            continue;
        }
        // The key is everything before the first =, so a value may itself contain =.
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) return fail("a line without \"=\"");
        const std::string_view key = Trim(line.substr(0, eq));
        const std::string_view value = Trim(line.substr(eq + 1));
        const auto bad = [&] { return fail("bad value for " + std::string(key)); };

        if (section == Section::World) {
            const auto v = Number(value);
            // Both world keys take 0 to 600000 ms. The range is checked before the key name, so a
            // bad value on an unknown key is reported as a bad value rather than an unknown key.
            if (!v || *v < 0 || *v > 600000) return bad();
            if (key == "inquiry_ms")
                world.InquiryMs = static_cast<int>(*v);
            else if (key == "sdp_ms")
                world.SdpMs = static_cast<int>(*v);
            else
                return fail("unknown key " + std::string(key));
        } else if (section == Section::Radio) {
            // Keys always fill the entry opened by the latest header. A repeated key overwrites
            // its earlier value, except fail. keys, where emplace keeps the first value, and
            // service and sdp lines, which each append.
            Radio& r = world.Radios.back();
            if (key == "stack") {
                if (value == "bluesoleil")
                    r.Stack = StackKind::BlueSoleil;
                else if (value == "widcomm")
                    r.Stack = StackKind::WidComm;
                else if (value == "toshiba")
                    r.Stack = StackKind::Toshiba;
                else if (value == "microsoft")
                    r.Stack = StackKind::Microsoft;
                else
                    return bad();
            } else if (key == "address") {
                const auto a = ParseAddress(value);
                if (!a) return bad();
                r.Addr = *a;
            } else if (key == "name") {
                r.Name = value;
            } else if (key == "class" || key == "manufacturer" || key == "subversion") {
                const auto v = Number(value);
                // class allows 24 bits; manufacturer and subversion allow 16 bits each.
                if (!v || *v < 0 || *v > (key == "class" ? 0xFFFFFF : 0xFFFF)) return bad();
                if (key == "class")
                    r.ClassOfDevice = static_cast<uint32_t>(*v);
                else if (key == "manufacturer")
                    r.Manufacturer = static_cast<uint16_t>(*v);
                else
                    r.Subversion = static_cast<uint16_t>(*v);
            } else if (key == "not_started" || key == "start_fails" || key == "not_ready") {
                const auto f = Flag(value);
                if (!f) return bad();
                (key == "not_started"   ? r.NotStarted
                 : key == "start_fails" ? r.StartFails
                                        : r.NotReady) = *f;
            } else if (key == "com_ports") {
                auto names = PortNames(value);
                if (!names) return bad();
                r.ComPorts = std::move(*names);
            } else if (key.rfind("fail.", 0) == 0 && key.size() > 5) {
                const auto v = Number(value);
                if (!v) return bad();
                r.Faults.emplace(std::string(key.substr(5)), *v);
            } else {
                return fail("unknown key " + std::string(key));
            }
        } else if (section == Section::Device) {
            Device& d = world.Devices.back();
            if (key == "address") {
                const auto a = ParseAddress(value);
                if (!a) return bad();
                d.Addr = *a;
            } else if (key == "name") {
                d.Name = value;
            } else if (key == "class") {
                const auto v = Number(value);
                if (!v || *v < 0 || *v > 0xFFFFFF) return bad();
                d.ClassOfDevice = static_cast<uint32_t>(*v);
            } else if (key == "remembered" || key == "paired" || key == "connected" ||
                       key == "auth") {
                const auto f = Flag(value);
                if (!f) return bad();
                (key == "remembered" ? d.Remembered
                 : key == "paired"   ? d.Paired
                 : key == "auth"     ? d.Authenticates
                                     : d.Connected) = *f;
            } else if (key == "pin") {
                // A PIN may be at most 16 bytes. An empty value leaves Pin empty, which OfferPin
                // and Authenticate treat as a device without a PIN of its own.
                if (value.size() > 16) return bad();
                d.Pin = value;
            } else if (key == "service") {
                const auto s = Service(value);
                if (!s) return bad();
                d.Services.push_back(*s);
            } else if (key == "sdp") {
                const auto bytes = HexBytes(value);
                if (!bytes) return bad();
                d.RawSdp.push_back(*bytes);
            } else if (key.rfind("link.", 0) == 0) {
                // link.N = TARGET, link.N.connect_ms = MS, link.N.fault = FAULT
                const std::string_view rest = key.substr(5);
                const auto dot = rest.find('.');
                const auto ch = Number(rest.substr(0, dot));
                // Link channels run from 1 to 30, while service channels also allow 0. When there
                // is no attribute, rest.substr(0, npos) takes the whole remainder as the channel.
                if (!ch || *ch < 1 || *ch > 30) return bad();
                // The entry is created on its first mention. So link.3.connect_ms written before
                // link.3 gives a link with no target until the target line appears, and a link
                // that never gets a target refuses every connection.
                Link& link = d.Links[static_cast<int>(*ch)];
                const std::string_view attribute =
                    dot == std::string_view::npos ? "" : rest.substr(dot + 1);
                if (dot == std::string_view::npos) {
                    link.Target = ParseLinkTarget(value);
                    if (!link.Target)
                        return fail("bad value for " + std::string(key) +
                                    ": a link leads to tcp:127.x.x.x:PORT, tcp:[::1]:PORT or "
                                    "unix:/PATH, nowhere else");
                } else if (attribute == "connect_ms") {
                    const auto v = Number(value);
                    if (!v || *v < 0 || *v > 600000) return bad();
                    link.ConnectMs = static_cast<int>(*v);
                } else if (attribute == "fault") {
                    const auto f = ParseLinkFault(value);
                    if (!f) return bad();
                    link.Fault = *f;
                } else {
                    return fail("unknown key " + std::string(key));
                }
            } else {
                return fail("unknown key " + std::string(key));
            }
        } else {
            return fail("a key outside any section");
        }
    }
    return world;
}

std::string AddressText(const TBFAddress& a) {
    // Twenty bytes hold the 19 characters of the form "(AA:BB:CC:DD:EE:FF)" plus the NUL, with
    // a[5] printed first.
    char buf[20];
    std::snprintf(buf, sizeof buf, "(%02X:%02X:%02X:%02X:%02X:%02X)", a[5], a[4], a[3], a[2], a[1],
                  a[0]);
    return buf;
}

// Reverses AddressText and accepts hex digits in either case. The text must be exactly 19
// characters, and pair i at offset 1 + 3i goes to a[5 - i]. Example: "(01:02:03:04:05:06)" gives
// a[5] = 0x01 and a[0] = 0x06. Only the first five pairs are checked for a following ':', because
// the last one is followed by the closing parenthesis.
std::optional<TBFAddress> ParseAddress(std::string_view t) {
    if (t.size() != 19 || t.front() != '(' || t.back() != ')') return std::nullopt;
    TBFAddress a{};
    for (int i = 0; i < 6; ++i) {
        const size_t p = 1 + 3 * static_cast<size_t>(i);
        const int hi = Hex(t[p]), lo = Hex(t[p + 1]);
        if (hi < 0 || lo < 0 || (i < 5 && t[p + 2] != ':')) return std::nullopt;
        a[static_cast<size_t>(5 - i)] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return a;
}

// Returns the same keys that the stack line of a [radio] section accepts. A value outside the enum
// gives "".
const char* StackKey(StackKind kind) {
    switch (kind) {
    case StackKind::BlueSoleil:
        return "bluesoleil";
    case StackKind::WidComm:
        return "widcomm";
    case StackKind::Toshiba:
        return "toshiba";
    case StackKind::Microsoft:
        return "microsoft";
    }
    return "";
}

} // namespace tumoli::emulator
