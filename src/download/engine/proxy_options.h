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

// With the switch on, the component connects through the proxy and sends
// the credentials; with it off, the component's settings stay as they are.
inline void ApplyProxyOptions(const ProxyOptions& proxy, DownloadSettings& settings) {
    if (!proxy.On) return;
    settings.ProxyServer = proxy.Host;
    settings.ProxyPort = proxy.Port;
    settings.ProxyUserName = proxy.UserName;
    settings.ProxyPassword = proxy.Password;
    settings.UseProxy = true;
    settings.UseProxyUser = !proxy.UserName.empty();
}

} // namespace tumoli::download
