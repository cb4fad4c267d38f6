#pragma once
// The one HTTP/1.1 request a session sends, byte for byte.

#include <cstdint>
#include <string>
#include <string_view>

namespace tumoli::download {

struct HttpRequestSettings {
    bool PostBody = false;
    bool UseProxy = false;
    bool UseHttpUser = false;
    bool UseCookie = true;
    bool UseReferer = false;
    bool UseProxyUser = false;
    std::string SchemePrefix = "http://";
    std::string Server;
    uint16_t Port = 80;
    std::string Path = "/";
    std::string Host; // override, empty for none
    std::string Accept = "*/*";
    std::string Referer;
    std::string User_Agent;
    std::string Connection = "Keep-Alive";
    std::string Body;
    std::string PostType;
    std::string HttpUserName, HttpPassword;
    std::string FtpUserName, FtpPassword;
    std::string ProxyUserName, ProxyPassword;
    int64_t RangeStart = 0;
    std::string IfRange; // sent with a Range only
};

struct HttpRequest {
    std::string Bytes; // what goes on the wire
    std::string Shown; // what the status event shows: credentials masked
};

// The head lines (request line and headers in their fixed order), then the
// blank line, then the body when there is one. `cookie` is the store's text
// for the server; when empty the fixed fallback cookie with `today` is sent.
HttpRequest BuildHttpRequest(const HttpRequestSettings& s, std::string_view cookie,
                             std::string_view defaultFtpPassword, int year, int month, int day);

// The request that asks an HTTP proxy for a tunnel to host:port, for a
// secure connection inside it. The proxy's credentials are masked in Shown.
HttpRequest BuildConnectRequest(const std::string& host, uint16_t port,
                                const std::string& userAgent, bool useProxyUser,
                                const std::string& proxyUser, const std::string& proxyPassword);

// The request target as it goes on the wire, for the download and the
// address probe alike: every byte a request target does not allow raw
// becomes "%XX", before the "?" and after it, and so does a tilde before
// the "?"; escapes already made and the characters RFC 3986 allows are
// copied unchanged.
std::string EncodePath(std::string_view path);
std::string Base64Encode(std::string_view text);

} // namespace tumoli::download
