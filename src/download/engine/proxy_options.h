#pragma once
// The proxy the options window keeps for download tasks while the program
// runs (it is never saved), and how a task's component takes it.

#include "download/engine/download_settings.h"

#include <cstdint>
#include <string>

namespace tumoli::download {

struct ProxyOptions {
    bool On = false; // the options window's switch
    std::string Host;
    int32_t Port = 0;
    std::string UserName;
    std::string Password;
};

// With the switch on, the component connects through the proxy (when it
// names a host) and sends the credentials; with it off, the settings stay as
// they are. `set(field, value)` writes one field of DownloadSettings, so a
// running component can take them through its own setter.
template <class SetField> void ApplyProxyOptions(const ProxyOptions& proxy, SetField&& set) {
    if (!proxy.On) return;
    set(&DownloadSettings::ProxyServer, proxy.Host);
    set(&DownloadSettings::ProxyPort, proxy.Port);
    set(&DownloadSettings::ProxyUserName, proxy.UserName);
    set(&DownloadSettings::ProxyPassword, proxy.Password);
    set(&DownloadSettings::UseProxy, !proxy.Host.empty());
    set(&DownloadSettings::UseProxyUser, !proxy.UserName.empty());
}

inline void ApplyProxyOptions(const ProxyOptions& proxy, DownloadSettings& settings) {
    ApplyProxyOptions(proxy, [&](auto field, const auto& value) { settings.*field = value; });
}

} // namespace tumoli::download
