#pragma once
// The settings of one download, held by the component and copied into each
// session it starts.

#include "download/engine/message_texts.h"

#include <cstdint>
#include <string>

namespace tumoli::download {

// The password sent for anonymous FTP logins.
inline constexpr const char* kDefaultFtpPassword = "tumoli@example.com";

struct DownloadSettings {
    std::string FtpUserName = "anonymous";
    std::string FtpPassword = kDefaultFtpPassword;
    std::string HttpUserName;
    std::string HttpPassword;
    std::string Accept = "*/*";
    std::string Referer;
    std::string User_Agent = "Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)";
    bool UseFtp = false;
    int32_t Port = 80;
    std::string ProxyServer;
    int32_t ProxyPort = 80;
    bool UseProxy = false;
    bool UseReferer = false;
    std::string PostType = "application/x-www-form-urlencoded";
    std::string Body;
    bool PostBody = false;
    bool UseHttpUser = false;
    bool UseCookie = true;
    std::string FilePath; // the path part of the address
    std::string ProxyUserName;
    std::string ProxyPassword;
    bool UseProxyUser = false;
    std::string LocalFile;
    std::string Host; // Host header override
    std::string Server;
    std::string Connection = "Keep-Alive";
    bool FtpPASVMode = true;
    int32_t ListenPort = 0;
    // A server with several addresses: how long a connection to one may take
    // before the next is tried (ms; 0 waits for the system's own time-out).
    int32_t NextAddressTimeOut = 5000;
    int32_t Language = kLangEnglish;
    // For a resumed download: the validator of the answer the bytes on disk
    // came from (sent as If-Range; over FTP the transfer's "FTP " date), and
    // the length that answer announced (-1 unknown). A part is taken only
    // when it continues that same file.
    std::string IfRange;
    int64_t KnownLength = -1;
};

} // namespace tumoli::download
