#include "download/engine/download_url.h"

#include "platform/text_case.h"

namespace tumoli::download {

using platform::SameText;
constexpr auto npos = std::string_view::npos;

std::optional<DownloadUrl> ParseDownloadUrl(std::string_view url) {
    DownloadUrl u;
    if (url.size() >= 7 && SameText(url.substr(0, 7), "http://")) {
        u.SchemePrefix = "http://";
    } else if (url.size() >= 6 && SameText(url.substr(0, 6), "ftp://")) {
        u.UseFtp = true;
        u.SchemePrefix = "ftp://";
        u.Port = 21;
    } else {
        return std::nullopt;
    }
    std::string_view rest = url.substr(u.SchemePrefix.size());

    // Credentials count only when the "@" stands in the authority: a "/"
    // follows it, and it comes before the first "/".
    const auto at = rest.find('@');
    const auto firstSlash = rest.find('/');
    const bool credentials = at != npos && rest.find('/', at) != npos && at < firstSlash;
    std::string_view address = rest;
    if (credentials) {
        const auto colon = rest.find(':');
        if (!u.UseFtp) {
            if (colon != npos && colon < at) {
                u.HttpUserName = rest.substr(0, colon);
                u.HttpPassword = rest.substr(colon + 1, at - colon - 1);
                u.UseHttpUser = true;
                address = rest.substr(at + 1);
            }
        } else {
            u.HasFtpUser = true;
            if (colon != npos && colon < at) {
                u.FtpUserName = rest.substr(0, colon);
                u.FtpPassword = rest.substr(colon + 1, at - colon - 1);
            } else {
                u.FtpUserName = rest.substr(0, at);
            }
            address = rest.substr(at + 1);
        }
    }

    const auto slash = address.find('/');
    u.Server = address.substr(0, slash);
    if (slash != npos) u.Path = address.substr(slash);

    if (const auto colon = u.Server.find(':'); colon != std::string::npos) {
        const std::string portText = u.Server.substr(colon + 1);
        if (portText.empty() || portText.size() > 5 ||
            portText.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        const int port = std::stoi(portText);
        if (port < 1 || port > 65535) return std::nullopt;
        u.Port = static_cast<uint16_t>(port);
        u.Server.resize(colon);
    }
    return u;
}

} // namespace tumoli::download
