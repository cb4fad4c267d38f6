// The link targets and faults a world file may name. Only loopback TCP
// addresses and Unix sockets are accepted: a world file must never make
// the program talk to another machine.

#include "bluetooth/emulator/world.h"

#include <charconv>

namespace tumoli::emulator {
namespace {

// Accepts only a whole string of decimal digits, at most 20 characters, with no sign, whose value
// is not above max; trailing characters, overflow or empty input give nothing. For example "65536"
// with max 65535 fails.
std::optional<uint64_t> Decimal(std::string_view s, uint64_t max) {
    uint64_t v = 0;
    if (s.empty() || s.size() > 20) return std::nullopt;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v > max) return std::nullopt;
    return v;
}

// Dotted IPv4 with 127 first, each part 0..255 in plain decimal.
bool Ipv4Loopback(std::string_view s) {
    int parts = 0;
    while (true) {
        const auto dot = s.find('.');
        const auto part = s.substr(0, dot);
        if (part.size() > 3 || (part.size() > 1 && part[0] == '0') || !Decimal(part, 255))
            return false;
        if (parts == 0 && part != "127") return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        s.remove_prefix(dot + 1);
    }
    // Exactly four parts are needed: "127.1" stops after two and is rejected.
    return parts == 4;
}

} // namespace

std::optional<LinkTarget> ParseLinkTarget(std::string_view text) {
    LinkTarget t;
    if (text.substr(0, 5) == "unix:") {
        t.Family = LinkTarget::Kind::Unix;
        t.Path = text.substr(5);
        // An absolute path that fits a socket address.
        if (t.Path.size() < 2 || t.Path.front() != '/' || t.Path.size() > 107 ||
            t.Path.find('\0') != std::string::npos)
            return std::nullopt;
        return t;
    }
    if (text.substr(0, 4) != "tcp:") return std::nullopt;
    text.remove_prefix(4);
    // The last colon splits off the port, so "tcp:[::1]:9000" gives host "[::1]" and port 9000;
    // port 0 is refused.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view host = text.substr(0, colon);
    const auto port = Decimal(text.substr(colon + 1), 65535);
    if (!port || *port == 0) return std::nullopt;
    // The bracketed IPv6 loopback is the only IPv6 form taken; it is stored without brackets, so
    // ConnectLinkTarget sees a colon and picks IPv6.
    if (host == "[::1]")
        t.Host = "::1";
    else if (Ipv4Loopback(host))
        t.Host = host;
    else
        return std::nullopt;
    t.Port = static_cast<uint16_t>(*port);
    return t;
}

std::optional<LinkFault> ParseLinkFault(std::string_view text) {
    LinkFault f;
    std::string_view what = text.substr(0, text.find(' '));
    std::string_view rest = what.size() < text.size() ? text.substr(what.size()) : "";
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    // refuse and hang take no argument; leading blanks of the rest were trimmed, so "refuse  "
    // still passes.
    if ((what == "refuse" || what == "hang") && rest.empty()) {
        f.What = what == "refuse" ? LinkFault::Kind::Refuse : LinkFault::Kind::Hang;
        return f;
    }
    if (what == "stall")
        f.What = LinkFault::Kind::Stall;
    else if (what == "drop")
        f.What = LinkFault::Kind::Drop;
    else
        return std::nullopt;
    // A bare stall or drop keeps AfterBytes at its default. Otherwise "after" and a count of at
    // most 2^48 must follow, as in "drop after 1024", and anything behind the number fails.
    if (rest.empty()) return f;
    if (rest.substr(0, 6) != "after ") return std::nullopt;
    rest.remove_prefix(6);
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    const auto bytes = Decimal(rest, uint64_t{1} << 48);
    if (!bytes) return std::nullopt;
    f.AfterBytes = *bytes;
    return f;
}

} // namespace tumoli::emulator
