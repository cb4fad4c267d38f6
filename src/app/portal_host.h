#pragma once
// Which portal the program shows: its host is a setting ([General]
// PortalHost in Config.ini, the options window's web page), KEST_PORTAL
// overrides it, and without either the demo portal of this computer is
// used when it runs. With none, the tabs show a local page that says how to
// set one.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tumoli::app {

// Where tumoli-demo and scripts/run serve the demo portal.
inline constexpr const char* kDemoPortalHost = "127.0.0.1:8860";
inline constexpr unsigned kDemoPortalPort = 8860;

inline constexpr const char* kBadPortalHostMessage =
    "门户网站地址不正确：请填写主机名或 IP 地址，可带端口，例如 portal.example.com 或 "
    "192.168.1.5:8080";

// The host as typed into the options window or Config.ini: blanks around
// it, an "http://" before it and a "/" after it are dropped. The result is
// a host name, an IPv4 address or a bracketed IPv6 address, each with an
// optional port 1..65535; empty text stays empty (no setting). Nothing for
// anything else (a path, a query, a user name, another scheme, blanks
// inside): the host is put into every portal address, so it must not be
// able to change what those addresses mean.
std::optional<std::string> PortalHostSetting(std::string_view typed);

// KEST_PORTAL's value when not empty; else the setting when it is valid;
// else the demo portal when `demoPortalAnswers` says it runs; else empty.
std::string ChoosePortalHost(const char* environment, std::string_view setting,
                             const std::function<bool()>& demoPortalAnswers);

// [General] PortalHost of the Config.ini at `configPath` (empty when the
// file or the key is missing). The tabs need it before the other settings
// are read.
std::string PortalHostInConfig(const std::string& configPath);

} // namespace tumoli::app
