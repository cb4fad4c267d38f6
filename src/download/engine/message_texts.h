#pragma once
// The status and error texts of the download engine in its three languages,
// chosen by a Windows-style language identifier.

#include <string>
#include <string_view>

namespace tumoli::download {

inline constexpr int kLangSimplifiedChinese = 2052;
inline constexpr int kLangTraditionalChinese = 1028;
inline constexpr int kLangHongKong = 3076;
inline constexpr int kLangEnglish = 1033;

// The language identifier for a POSIX locale name such as "zh_CN.UTF-8":
// simplified Chinese locales 2052, zh_TW 1028, zh_HK 3076, others English.
int LanguageIdFromLocale(std::string_view locale);
// From LC_ALL, LC_MESSAGES or LANG, the first that is set.
int SystemDefaultLanguageId();

enum class Text {
    ResolvingProxy = 1,
    ResolveProxyFailed,
    ProxyResolved,
    ResolvingServer,
    ResolveServerFailed,
    ServerResolved,
    CreatingSocket,
    CreateSocketFailed,
    AsyncSelectFailed,
    Connecting,
    ConnectFailedAtOnce,
    ConnectFailed,
    AcceptFailed,
    WriteFailed,
    StartOfData,
    InvalidUrl,
    FtpLoggedIn,
    FtpCannotResume,
    FtpSiteCannotResume,
    FtpSiteCanResume,
    TimeOut,
    TooManyRedirects,
    ConnectionLost,
    SecureConnecting,
    SecureConnected,
    SecureFailed,
    CertUntrusted,
    CertWrongHost,
    CertExpired,
    ResumeMismatch,
};

// The text with its parts: p = proxy, s = server, a = address, e = error text.
struct TextArgs {
    std::string_view p{}, s{}, a{}, e{};
};
std::string MessageText(int language, Text row, const TextArgs& args = {});

} // namespace tumoli::download
