/*
 * Splits a download address into the scheme, credentials, server, port and path a session needs,
 * or refuses it. ParseDownloadUrl works left to right. It refuses control bytes, picks the scheme
 * without regard to case and gives the scheme's default port. It then cuts credentials from the
 * authority, cuts the path at the next "/", and splits the host from the port, stripping the
 * brackets of an IPv6 host. HostForUrl adds those brackets back when the address is written out
 * again.
 */
#include "download/engine/download_url.h"

#include "platform/text_case.h"

namespace tumoli::download {

using platform::SameText;
constexpr auto npos = std::string_view::npos;

namespace {

// Bytes are read as unsigned, so bytes of 0x80 and above, such as UTF-8, pass; only bytes below
// 0x20 and DEL are refused.
bool HasControlByte(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

bool StartsWithScheme(std::string_view url, std::string_view scheme) {
    return url.size() >= scheme.size() && SameText(url.substr(0, scheme.size()), scheme);
}

std::optional<uint16_t> PortNumber(std::string_view text) {
    // At most five digits and nothing else (no sign, no blank), so the sum below is at most 99999
    // and cannot overflow; "0" and "65536" are refused after it.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != npos)
        return std::nullopt;
    int port = 0;
    for (char c : text)
        port = port * 10 + (c - '0');
    if (port < 1 || port > 65535) return std::nullopt;
    return static_cast<uint16_t>(port);
}

// "[2001:db8::1]" holds hexadecimal digits, colons and the dots of an
// embedded IPv4 tail only.
bool IsIpv6Text(std::string_view s) {
    return s.find(':') != npos && s.find_first_not_of("0123456789abcdefABCDEF:.") == npos;
}

} // namespace

uint16_t DefaultPort(std::string_view schemePrefix) {
    if (SameText(schemePrefix, "https://")) return 443;
    if (SameText(schemePrefix, "ftp://")) return 21;
    return 80;
}

std::string HostForUrl(std::string_view server) {
    // After ParseDownloadUrl a server keeps a colon only when it came from brackets, so "::1"
    // gives "[::1]" and "example.org" stays as it is.
    if (server.find(':') != npos) return "[" + std::string(server) + "]";
    return std::string(server);
}

std::optional<DownloadUrl> ParseDownloadUrl(std::string_view url) {
    if (HasControlByte(url)) return std::nullopt;
    DownloadUrl u;
    if (StartsWithScheme(url, "http://")) {
        u.SchemePrefix = "http://";
    } else if (StartsWithScheme(url, "https://")) {
        u.SchemePrefix = "https://";
        u.UseTls = true;
    } else if (StartsWithScheme(url, "ftp://")) {
        u.UseFtp = true;
        u.SchemePrefix = "ftp://";
    } else {
        return std::nullopt;
    }
    // The scheme's port stands until an explicit port replaces it below.
    u.Port = DefaultPort(u.SchemePrefix);
    std::string_view rest = url.substr(u.SchemePrefix.size());

    // Credentials count only when an "@" stands in the authority, the part
    // before the first "/", and a "/" follows. They end at the last "@"
    // there: a host name has none, a user name may ("me@mail.com").
    const auto firstSlash = rest.find('/');
    const auto at = firstSlash == npos ? npos : rest.substr(0, firstSlash).rfind('@');
    std::string_view address = rest;
    if (at != npos) {
        const std::string_view userInfo = rest.substr(0, at);
        const auto colon = userInfo.find(':');
        if (!u.UseFtp) {
            if (colon != npos) {
                u.HttpUserName = userInfo.substr(0, colon);
                u.HttpPassword = userInfo.substr(colon + 1);
                u.UseHttpUser = true;
                address = rest.substr(at + 1);
            }
        } else {
            u.HasFtpUser = true;
            u.FtpUserName = userInfo.substr(0, colon);
            if (colon != npos) u.FtpPassword = userInfo.substr(colon + 1);
            address = rest.substr(at + 1);
        }
    }

    const auto slash = address.find('/');
    std::string_view hostPort = address.substr(0, slash);
    // With no "/" after the host, Path keeps its default "/".
    if (slash != npos) u.Path = address.substr(slash);

    std::string_view portText;
    bool hasPort = false;
    if (!hostPort.empty() && hostPort.front() == '[') {
        const auto close = hostPort.find(']');
        // "[]" passes an empty text to IsIpv6Text, which finds no colon and refuses it.
        if (close == npos || !IsIpv6Text(hostPort.substr(1, close - 1))) return std::nullopt;
        u.Server = hostPort.substr(1, close - 1);
        const std::string_view after = hostPort.substr(close + 1);
        if (!after.empty()) {
            // Anything after "]" must be ":port": "[::1]x" is refused.
            if (after.front() != ':') return std::nullopt;
            portText = after.substr(1);
            hasPort = true;
        }
    } else if (const auto colon = hostPort.find(':'); colon != npos) {
        u.Server = hostPort.substr(0, colon);
        portText = hostPort.substr(colon + 1);
        hasPort = true;
    } else {
        u.Server = hostPort;
    }
    // Without a host there is no one to connect to, and no name a
    // certificate could be checked against.
    if (u.Server.empty()) return std::nullopt;
    if (hasPort) {
        const auto port = PortNumber(portText);
        if (!port) return std::nullopt;
        u.Port = *port;
    }
    return u;
}

} // namespace tumoli::download
