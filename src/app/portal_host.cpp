/*
 * Validates a typed portal host and picks the one to use. PortalHostSetting normalises and checks
 * the text. ChoosePortalHost tries the environment value, then the checked setting, then the demo
 * portal probe. PortalHostInConfig reads the raw setting from the INI file.
 */
#include "app/portal_host.h"

#include "platform/ini_file.h"
#include "platform/number_text.h"
#include "platform/text_case.h"

namespace tumoli::app {
namespace {

bool IsHostNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-';
}

bool IsIpv6Char(char c) {
    return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' ||
           c == '.';
}

bool ValidPort(std::string_view digits) {
    if (digits.empty() || digits.size() > 5) return false;
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    // The digit check comes first, so a sign or blank is refused whatever StrToInt accepts.
    // "00080" passes as 80 but stays as typed.
    const auto port = platform::StrToInt(std::string(digits));
    return port && *port >= 1 && *port <= 65535;
}

} // namespace

std::optional<std::string> PortalHostSetting(std::string_view typed) {
    std::string_view s = platform::TrimBlanks(typed);
    if (s.size() >= 7 && platform::SameText(s.substr(0, 7), "http://")) s.remove_prefix(7);
    if (!s.empty() && s.back() == '/') s.remove_suffix(1);
    if (s.empty()) return std::string();
    std::string_view host = s;
    std::string_view port;
    if (s.front() == '[') {
        const size_t close = s.find(']');
        // "[]" and an unclosed bracket are refused.
        if (close == std::string_view::npos || close == 1) return std::nullopt;
        for (char c : s.substr(1, close - 1))
            if (!IsIpv6Char(c)) return std::nullopt;
        host = s.substr(0, close + 1);
        const std::string_view rest = s.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            port = rest.substr(1);
            if (!ValidPort(port)) return std::nullopt;
        }
        return std::string(s);
    }
    if (const size_t colon = s.find(':'); colon != std::string_view::npos) {
        host = s.substr(0, colon);
        port = s.substr(colon + 1);
        if (!ValidPort(port)) return std::nullopt;
    }
    if (host.empty() || host.front() == '.' || host.front() == '-') return std::nullopt;
    for (char c : host)
        if (!IsHostNameChar(c)) return std::nullopt;
    return std::string(s);
}

std::string ChoosePortalHost(const char* environment, std::string_view setting,
                             const std::function<bool()>& demoPortalAnswers) {
    // The environment value is returned as it is, without the checks below. The demo probe runs
    // only when neither it nor the setting gives a host.
    if (environment && *environment) return environment;
    if (const auto host = PortalHostSetting(setting); host && !host->empty()) return *host;
    if (demoPortalAnswers && demoPortalAnswers()) return kDemoPortalHost;
    return {};
}

std::string PortalHostInConfig(const std::string& configPath) {
    platform::IniFile ini(configPath);
    if (!ini.Load()) return {};
    return ini.ReadString("General", "PortalHost", "");
}

} // namespace tumoli::app
