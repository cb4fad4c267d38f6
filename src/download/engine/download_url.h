#pragma once
// Splitting a download address into what a session needs to fetch it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tumoli::download {

struct DownloadUrl {
    bool UseFtp = false;
    std::string SchemePrefix; // "http://" or "ftp://"
    std::string Server;
    uint16_t Port = 80;
    std::string Path = "/"; // starts with "/"
    bool UseHttpUser = false;
    std::string HttpUserName, HttpPassword;
    bool HasFtpUser = false;
    std::string FtpUserName, FtpPassword; // as given; empty means the defaults
};

// Nothing when the address cannot be fetched: a scheme other than http://
// or ftp://, or a port that is not a number from 1 to 65535.
std::optional<DownloadUrl> ParseDownloadUrl(std::string_view url);

} // namespace tumoli::download
