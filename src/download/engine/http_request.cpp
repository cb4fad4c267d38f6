#include "download/engine/http_request.h"

#include "download/engine/download_url.h"
#include "platform/text_case.h"

namespace tumoli::download {

namespace {

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// What a request target may carry raw (RFC 3986): unreserved, sub-delims,
// ":", "@", "/" and "?". Anything else draws a 400 from some server: a blank
// or a control byte ends the line, bytes of 0x80 and more are no character
// of an address, and Tomcat refuses raw "{", "|" and "}" even in a query.
bool RawInTarget(unsigned char c) {
    static constexpr std::string_view kMarks = "-._~!$&'()*+,;=:@/?";
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != 0 && kMarks.find(static_cast<char>(c)) != std::string_view::npos);
}

} // namespace

std::string EncodePath(std::string_view path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    const auto query = path.find('?');
    for (size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        // An escape already made stays as it is; a "%" that starts none is
        // a percent sign. A tilde before the query has always gone escaped;
        // servers take both forms alike.
        const bool escape =
            c == '%' ? !(i + 2 < path.size() && IsHexDigit(path[i + 1]) && IsHexDigit(path[i + 2]))
                     : !RawInTarget(c) || (c == '~' && i < query);
        if (escape) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string Base64Encode(std::string_view text) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((text.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < text.size(); i += 3) {
        const uint32_t v = (static_cast<uint8_t>(text[i]) << 16) |
                           (static_cast<uint8_t>(text[i + 1]) << 8) |
                           static_cast<uint8_t>(text[i + 2]);
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    if (i < text.size()) {
        uint32_t v = static_cast<uint8_t>(text[i]) << 16;
        if (i + 1 < text.size()) v |= static_cast<uint8_t>(text[i + 1]) << 8;
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < text.size() ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

namespace {

// The scheme, the credentials (or the mask that shows them) and the server.
std::string AbsoluteAddress(const HttpRequestSettings& s, std::string_view defaultFtpPassword,
                            bool masked) {
    auto credentials = [masked](const std::string& user, const std::string& password) {
        return masked ? std::string("********@") : user + ":" + password + "@";
    };
    std::string a = s.SchemePrefix;
    if (platform::SameText(s.SchemePrefix, "http://")) {
        if (s.UseHttpUser) a += credentials(s.HttpUserName, s.HttpPassword);
        a += HostForUrl(s.Server);
        if (s.Port != 80) a += ":" + std::to_string(s.Port);
    } else {
        if (s.FtpUserName != "anonymous" && s.FtpPassword != defaultFtpPassword)
            a += credentials(s.FtpUserName, s.FtpPassword);
        a += HostForUrl(s.Server);
        if (s.Port != 21) a += ":" + std::to_string(s.Port);
    }
    return a;
}

std::string FallbackCookie(int year, int month, int day) {
    return "iscookies=0; hnol%5Fdate=" + std::to_string(year) + "%2D" + std::to_string(month) +
           "%2D" + std::to_string(day);
}

} // namespace

HttpRequest BuildHttpRequest(const HttpRequestSettings& s, std::string_view cookie,
                             std::string_view defaultFtpPassword, int year, int month, int day) {
    HttpRequest r;
    // Each line is added to both forms; secrets only to the wire form.
    auto line = [&r](const std::string& text) {
        r.Bytes += text;
        r.Bytes += "\r\n";
        r.Shown += text;
        r.Shown += "\r\n";
    };
    auto secret = [&r](const std::string& name, const std::string& value) {
        r.Bytes += name + value + "\r\n";
        r.Shown += name + "********\r\n";
    };

    const std::string method = s.PostBody ? "POST " : "GET ";
    if (s.UseProxy) {
        // Credentials in the address are shown masked, as in the headers.
        const std::string target = EncodePath(s.Path) + " HTTP/1.1\r\n";
        r.Bytes += method + AbsoluteAddress(s, defaultFtpPassword, false) + target;
        r.Shown += method + AbsoluteAddress(s, defaultFtpPassword, true) + target;
    } else {
        line(method + EncodePath(s.Path) + " HTTP/1.1");
    }
    if (s.UseProxy && s.UseProxyUser)
        secret("Proxy-Authorization: Basic ",
               Base64Encode(s.ProxyUserName + ":" + s.ProxyPassword));
    // The port is left out where it is the scheme's own (80, or 443 for https).
    const bool secure = platform::SameText(s.SchemePrefix, "https://");
    if (!s.Host.empty())
        line("Host: " + s.Host);
    else if (s.Port == (secure ? 443 : 80))
        line("Host: " + HostForUrl(s.Server));
    else
        line("Host: " + HostForUrl(s.Server) + ":" + std::to_string(s.Port));
    if (s.UseCookie)
        line("Cookie: " +
             (cookie.empty() ? FallbackCookie(year, month, day) : std::string(cookie)));
    line("Accept: " + s.Accept);
    if (s.PostBody) {
        line("Content-Type: " + s.PostType);
        line("Content-Length: " + std::to_string(s.Body.size()));
    }
    if (s.UseReferer) {
        if (!platform::TrimBlanks(s.Referer).empty())
            line("Referer: " + s.Referer);
        else
            line("Referer: " + std::string(secure ? "https://" : "http://") + HostForUrl(s.Server) +
                 s.Path.substr(0, s.Path.rfind('/') + 1));
    }
    line("User-Agent: " + s.User_Agent);
    if (s.UseHttpUser)
        secret("Authorization: Basic ", Base64Encode(s.HttpUserName + ":" + s.HttpPassword));
    if (s.RangeStart > 0) line("Range: bytes=" + std::to_string(s.RangeStart) + "-");
    // Only with the validator of the answer the bytes on disk came from may
    // a server send the rest; otherwise it sends the whole file.
    if (s.RangeStart > 0 && !s.IfRange.empty()) line("If-Range: " + s.IfRange);
    line("Pragma: no-cache");
    line("Cache-Control: no-cache");
    line("Connection: " + s.Connection);
    r.Bytes += "\r\n";
    if (!s.Body.empty()) {
        r.Shown += "\r\n";
        r.Bytes += s.Body;
        r.Shown += s.Body;
    }
    return r;
}

HttpRequest BuildConnectRequest(const std::string& host, uint16_t port,
                                const std::string& userAgent, bool useProxyUser,
                                const std::string& proxyUser, const std::string& proxyPassword) {
    HttpRequest r;
    const std::string authority = host + ":" + std::to_string(port);
    r.Bytes = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
    r.Shown = r.Bytes;
    if (useProxyUser) {
        r.Bytes +=
            "Proxy-Authorization: Basic " + Base64Encode(proxyUser + ":" + proxyPassword) + "\r\n";
        r.Shown += "Proxy-Authorization: Basic ********\r\n";
    }
    r.Bytes += "User-Agent: " + userAgent + "\r\n\r\n";
    r.Shown += "User-Agent: " + userAgent + "\r\n";
    return r;
}

} // namespace tumoli::download
