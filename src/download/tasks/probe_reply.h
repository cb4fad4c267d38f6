#pragma once
// The address probe's text work, apart from its socket: which server an
// address names, the HEAD request sent there, and what its reply makes of
// the address. Pure functions: they take bytes and never read outside them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tumoli::download {

// The most of a reply the probe reads: the head is all it needs.
inline constexpr size_t kProbeReplyLimit = 4096;

struct ProbeAddress {
    std::string Address;  // trimmed, as given
    std::string HostPart; // "host" or "host:port", as the Host header shows it
    std::string Host;     // name or address to connect to (no brackets)
    uint16_t Port = 80;
    std::string Path; // the text after the first "/", without a fragment
    bool Tls = false; // https://: asked over TLS, port 443 unless given
};

// A typed address as a browser takes it: trimmed, and with "http://" in
// front when it names no scheme ("www.x.cn/a.mp3").
std::string WithDefaultScheme(std::string_view typed);

// Nothing for an address the probe cannot ask about: empty, holding CR, LF,
// NUL or another control byte, another scheme than http:// or https://, no
// host, or a bad port.
std::optional<ProbeAddress> ParseProbeAddress(std::string_view address);

// The HEAD request, as one text.
std::string BuildHeadRequest(const ProbeAddress& address);

// Where a reply head ends (just past its blank line); nothing while the
// bytes hold no complete head.
std::optional<size_t> ProbeHeadEnd(std::string_view bytes);

// What the reply makes of the address: the address itself for any 2xx
// status; else the Location header's target (a relative one resolved against
// the address); else "". Only complete header lines count.
std::string ProbeTarget(std::string_view reply, const ProbeAddress& address);

} // namespace tumoli::download
