/*
 * Turns the options window's controls into settings and back. InitialOptionsControls and
 * ShowDownloadPage fill the controls from Settings and the proxy. SaveOptionsPage hands the work
 * to one saver per page, and each saver writes its fields as it validates them. A saver that
 * refuses returns Close false, so fields stored before the refusal stay stored.
 */
#include "app/options.h"

#include "app/auto_start.h"
#include "app/portal_host.h"
#include "platform/file_io.h"
#include "platform/number_text.h"

namespace tumoli::app {
namespace {

void SaveScanPage(const OptionsControls& c, Settings& s, port::MainWindowPort& port) {
    // AutoScan and the period are stored before the checks, so a period of 0 stays in Settings
    // while Timer1 is stopped.
    s.AutoScan = c.cb_autoscan;
    s.AutoScanSec = platform::StrToIntDef(c.edt_scanSec, 30);
    // A zero or negative period would have the timer fire back to back.
    if (!s.AutoScan || s.AutoScanSec <= 0 || !StartAutoScanTimer(s, port))
        port.EnableTimer(port::WindowTimer::AutoScan, false);
}

OptionsSaveResult SaveDownloadPage(const OptionsControls& c, Settings& s) {
    s.DefaultDownFlag = c.cb_setupDefaultdown;
    s.DefaultTextType = c.cb_downTextType;
    // The two flags are already stored when a missing folder refuses the page. Only the folder
    // keeps its old value.
    if (!platform::DirectoryExists(c.edt_defaultPath)) return {false, kMissingFolderMessage};
    s.DefaultDownPath = c.edt_defaultPath;
    return {};
}

void SaveSystemPage(const OptionsControls& c, Settings& s, const AutoStartPlace& place) {
    s.AutoStart = c.cb_autoStart;
    // Without a registry, only the flag is stored and nothing is registered or removed.
    if (!place.Registry) return;
    // Failures are not reported, as with the registry before.
    if (s.AutoStart)
        RegisterAutoStart(*place.Registry, place.AppDir, place.AutostartDir, place.ProgramPath);
    else
        UnregisterAutoStart(*place.Registry, place.AutostartDir);
}

OptionsSaveResult SaveWebPage(const OptionsControls& c, Settings& s,
                              download::ProxyOptions& proxy) {
    const auto portal = PortalHostSetting(c.edt_portalHost);
    // An invalid host refuses before anything, the proxy included, is changed.
    if (!portal) return {false, kBadPortalHostMessage};
    s.PortalHost = *portal;
    // An empty message text makes the window show a blank box and stay open.
    const OptionsSaveResult refused{false, std::string()};
    if (c.Chb_server) {
        if (c.Edit_server.empty()) return refused;
        proxy.Host = c.Edit_server;
        const auto port = platform::StrToInt(c.Edit_serverport);
        if (!port || *port < 1 || *port > 65535) return refused;
        proxy.Port = *port;
        if (c.Edit_serveruser.empty()) return refused;
        proxy.UserName = c.Edit_serveruser;
        if (c.Edit_serverpassword.empty()) return refused;
        proxy.Password = c.Edit_serverpassword;
    }
    // Reached only when every field passed, or with the switch off. With the switch off, the
    // stored host, port and credentials are left as they were.
    proxy.On = c.Chb_server;
    return {};
}

} // namespace

const char* OptionsPageTitle(OptionsPage page) {
    for (const auto& item : kOptionsPages)
        if (item.Page == page) return item.Title;
    // ts_setup6 has no entry in kOptionsPages and falls through to here.
    return "常规设置";
}

OptionsControls InitialOptionsControls(const Settings& s, const download::ProxyOptions& proxy) {
    OptionsControls c;
    c.edt_defaultPath = s.DefaultDownPath;
    c.cb_autoscan = s.AutoScan;
    c.edt_scanSec = std::to_string(s.AutoScanSec);
    c.cb_autoStart = s.AutoStart;
    c.edt_portalHost = s.PortalHost;
    ShowDownloadPage(c, s);
    c.Chb_server = proxy.On;
    c.Edit_server = proxy.Host;
    // A port of 0 or less shows an empty field rather than "0".
    c.Edit_serverport = proxy.Port > 0 ? std::to_string(proxy.Port) : "";
    c.Edit_serveruser = proxy.UserName;
    c.Edit_serverpassword = proxy.Password;
    return c;
}

void ShowDownloadPage(OptionsControls& c, const Settings& s) {
    c.cb_setupDefaultdown = s.DefaultDownFlag;
    c.cb_downTextType = s.DefaultTextType;
}

OptionsSaveResult SaveOptionsPage(OptionsPage page, const OptionsControls& controls,
                                  Settings& settings, download::ProxyOptions& proxy,
                                  port::MainWindowPort& port, const AutoStartPlace& autoStart) {
    switch (page) {
    case OptionsPage::ts_setup2:
        SaveScanPage(controls, settings, port);
        return {};
    case OptionsPage::ts_setup3:
        return SaveDownloadPage(controls, settings);
    case OptionsPage::ts_setup4:
        SaveSystemPage(controls, settings, autoStart);
        return {};
    case OptionsPage::ts_setup5:
        return SaveWebPage(controls, settings, proxy);
    case OptionsPage::ts_setup1:
    // These pages have nothing to save, so the window closes with no message.
    case OptionsPage::ts_setup6:
        break;
    }
    return {};
}

} // namespace tumoli::app
