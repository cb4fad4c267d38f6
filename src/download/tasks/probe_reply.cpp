#include "download/tasks/probe_reply.h"

#include "download/engine/http_request.h"
#include "download/engine/url_reference.h"
#include "platform/text_case.h"

#include <cctype>

namespace tumoli::download {

namespace {

// Every byte up to and including the blank: controls and blanks at both ends.
std::string_view TrimControls(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.remove_suffix(1);
    return s;
}

bool HasControl(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

bool IsDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// "HTTP/x.y NNN ..." gives NNN; 0 for anything else.
int StatusCode(std::string_view line) {
    if (line.substr(0, 5) != "HTTP/") return 0;
    const auto space = line.find(' ');
    if (space == std::string_view::npos) return 0;
    std::string_view code = line.substr(space + 1, 3);
    if (code.size() != 3 || !IsDigits(code)) return 0;
    if (line.size() > space + 4 && line[space + 4] != ' ') return 0;
    return (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
}

} // namespace

std::optional<ProbeAddress> ParseProbeAddress(std::string_view address) {
    ProbeAddress a;
    const std::string_view trimmed = TrimControls(address);
    // CR, LF and NUL would split or cut the request; no other control byte
    // belongs in an address either, nor in a target made from it.
    if (trimmed.empty() || HasControl(trimmed)) return std::nullopt;
    a.Address = std::string(trimmed);
    std::string_view rest = trimmed;
    if (platform::SameText(rest.substr(0, 7), "http://")) {
        rest.remove_prefix(7);
    } else if (platform::SameText(rest.substr(0, 8), "https://")) {
        rest.remove_prefix(8);
        a.Tls = true;
        a.Port = 443;
    }
    // Any other scheme (ftp://) is not the probe's to ask about.
    if (rest.find("://") != std::string_view::npos && rest.find("://") < rest.find('/'))
        return std::nullopt;
    const auto slash = rest.find('/');
    std::string_view hostPart = rest.substr(0, slash);
    if (slash != std::string_view::npos) {
        std::string_view path = rest.substr(slash + 1);
        path = path.substr(0, path.find('#')); // a fragment is never sent
        a.Path = std::string(path);
    }
    a.HostPart = std::string(hostPart);
    std::string_view host = hostPart;
    std::string_view port;
    if (!host.empty() && host.front() == '[') {
        const auto close = host.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        if (close + 1 < host.size()) {
            if (host[close + 1] != ':') return std::nullopt;
            port = host.substr(close + 2);
            if (port.empty()) return std::nullopt;
        }
        host = host.substr(1, close - 1);
    } else if (const auto colon = host.find(':'); colon != std::string_view::npos) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
        if (port.empty()) return std::nullopt;
    }
    if (host.empty() || host.find_first_of(" \t@") != std::string_view::npos) return std::nullopt;
    if (!port.empty()) {
        if (!IsDigits(port) || port.size() > 5) return std::nullopt;
        const int n = std::stoi(std::string(port));
        if (n < 1 || n > 65535) return std::nullopt;
        a.Port = static_cast<uint16_t>(n);
    }
    a.Host = std::string(host);
    return a;
}

std::string WithDefaultScheme(std::string_view typed) {
    typed = platform::TrimBlanks(typed);
    if (typed.empty()) return {};
    // A scheme is letters (and digits, "+", "-", ".") before "://", ahead of
    // any "/" of a path.
    const auto sep = typed.find("://");
    if (sep != std::string_view::npos && sep > 0 && sep < typed.find('/')) {
        bool scheme = true;
        for (char c : typed.substr(0, sep))
            scheme = scheme && (std::isalnum(static_cast<unsigned char>(c)) || c == '+' ||
                                c == '-' || c == '.');
        if (scheme) return std::string(typed);
    }
    return "http://" + std::string(typed);
}

std::string BuildHeadRequest(const ProbeAddress& a) {
    // The target the download itself will ask for: a server that takes one
    // takes the other.
    return "HEAD " + EncodePath("/" + a.Path) +
           " HTTP/1.1\r\n"
           "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
           "Pragma: no-cache\r\n"
           "Cache-Control: no-cache\r\n"
           "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; .NET CLR 1.0.3705)\r\n"
           "Host: " +
           a.HostPart + "\r\n\r\n";
}

std::optional<size_t> ProbeHeadEnd(std::string_view bytes) {
    // Servers end the head with CR LF CR LF; a bare LF LF is taken too.
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n') continue;
        if (i + 1 < bytes.size() && bytes[i + 1] == '\n') return i + 2;
        if (i + 2 < bytes.size() && bytes[i + 1] == '\r' && bytes[i + 2] == '\n') return i + 3;
    }
    return std::nullopt;
}

std::string ProbeTarget(std::string_view reply, const ProbeAddress& address) {
    reply = reply.substr(0, reply.find('\0'));
    if (const auto end = ProbeHeadEnd(reply)) reply = reply.substr(0, *end);
    const auto firstBreak = reply.find('\n');
    if (firstBreak == std::string_view::npos) return {};
    std::string_view statusLine = reply.substr(0, firstBreak);
    if (!statusLine.empty() && statusLine.back() == '\r') statusLine.remove_suffix(1);
    const int code = StatusCode(statusLine);
    if (code == 0) return {};
    if (code >= 200 && code <= 299) return address.Address;

    size_t at = firstBreak + 1;
    while (at < reply.size()) {
        const auto lineEnd = reply.find('\n', at);
        if (lineEnd == std::string_view::npos) break; // a line cut off by the limit
        std::string_view line = reply.substr(at, lineEnd - at);
        at = lineEnd + 1;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        if (!platform::SameText(platform::TrimBlanks(line.substr(0, colon)), "Location")) continue;
        const std::string_view target = TrimControls(line.substr(colon + 1));
        // A target that would smuggle a line break or a control into a request
        // or a record line is no target.
        if (target.empty() || HasControl(target)) return {};
        if (HasScheme(target)) return std::string(target);
        return ResolveReference(
            (address.Tls ? "https://" : "http://") + address.HostPart + "/" + address.Path, target);
    }
    return {};
}

} // namespace tumoli::download
