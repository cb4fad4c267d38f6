#pragma once
// Splitting a download address into what a session needs to fetch it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tumoli::download {

struct DownloadUrl {
    bool UseFtp = false;
    bool UseTls = false;      // https://
    std::string SchemePrefix; // "http://", "https://" or "ftp://"
    std::string Server;       // a name or an address; an IPv6 address without its brackets
    uint16_t Port = 80;
    std::string Path = "/"; // starts with "/"
    bool UseHttpUser = false;
    std::string HttpUserName, HttpPassword;
    bool HasFtpUser = false;
    std::string FtpUserName, FtpPassword; // as given; empty means the defaults
};

// Nothing when the address cannot be fetched: a scheme other than http://,
// https:// or ftp://, a port that is not a number from 1 to 65535, a
// bracketed host that is no IPv6 address, or a control byte anywhere (it
// would cut the name or split the request).
std::optional<DownloadUrl> ParseDownloadUrl(std::string_view url);

// The server as an address shows it: an IPv6 address in brackets.
std::string HostForUrl(std::string_view server);

// The port every scheme is fetched on when the address names none.
uint16_t DefaultPort(std::string_view schemePrefix);

} // namespace tumoli::download
