#pragma once
// The options window's rules without the window: what each page shows, and
// saving the page that is showing when "确定" is pressed. The window (in the
// shell) owns the controls, copies them into OptionsControls, calls these
// functions on the GUI thread and shows what they return.

#include "app/settings.h"
#include "download/engine/proxy_options.h"
#include "platform/registry.h"
#include "port/main_window_port.h"

#include <optional>
#include <string>

namespace tumoli::app {

enum class OptionsPage { ts_setup1 = 1, ts_setup2, ts_setup3, ts_setup4, ts_setup5, ts_setup6 };

// The page list RzListView1, in order: item text, page, title for btn_infoCaption.
struct OptionsPageItem {
    const char* Item;
    OptionsPage Page;
    const char* Title;
};
inline constexpr OptionsPageItem kOptionsPages[] = {
    {"常规设置", OptionsPage::ts_setup1, "常规设置"},
    {"蓝牙设置", OptionsPage::ts_setup2, "蓝牙设置"},
    {"下载设置", OptionsPage::ts_setup3, "下载设置"},
    {"系统设置", OptionsPage::ts_setup4, "系统设置"},
    {"浏览器设置", OptionsPage::ts_setup5, "网页设置"},
};
// The title each page shows (ts_setup6, not in the list, shows "常规设置").
const char* OptionsPageTitle(OptionsPage page);

inline constexpr const char* kMissingFolderMessage = "默认文件路径不存在";
inline constexpr const char* kFolderDialogTitle = "选择路径：";

// The editable controls, under their names.
struct OptionsControls {
    bool cb_autoscan = false;
    std::string edt_scanSec = "30";
    bool cb_setupDefaultdown = false;
    bool cb_downTextType = false;
    std::string edt_defaultPath;
    bool cb_autoStart = true;
    std::string edt_portalHost; // the portal's host, on the web page
    bool Chb_server = false;
    std::string Edit_server;
    std::string Edit_serverport;
    std::string Edit_serveruser;
    std::string Edit_serverpassword;
};

// The values the window is created with (once, at start-up): folder, auto
// scan, auto start and the proxy as they are in memory.
OptionsControls InitialOptionsControls(const Settings& settings,
                                       const download::ProxyOptions& proxy);

// Showing the download page refreshes its two check boxes.
void ShowDownloadPage(OptionsControls& controls, const Settings& settings);

// Where the start with the session is kept.
struct AutoStartPlace {
    platform::Registry* Registry = nullptr;
    std::string AppDir;
    std::string AutostartDir; // the user's autostart folder
    std::string ProgramPath;
};

struct OptionsSaveResult {
    bool Close = true;
    // An information box to show first (OK button); its text may be empty.
    std::optional<std::string> Message;
};

// Saves only `page`:
//  ts_setup2: auto scan and its interval ("abc" and "9abc" read as 30).
//    With auto scan on, Timer1 gets interval x 60000 ms, computed in 64 bits;
//    an interval of 0 or less keeps Timer1 stopped, and one too long for a
//    timer turns auto scan off with 30 minutes, as at start-up. Auto scan off
//    stops Timer1.
//  ts_setup3: the two flags, then the newly typed folder, which must exist
//    ("默认文件路径不存在" and the window stays open otherwise).
//  ts_setup4: AutoStart, and the session start registered or removed.
//  ts_setup5: the portal's host first: text that is no host shows
//    kBadPortalHostMessage and keeps the window open, nothing saved; empty
//    text clears the setting. Then, with the switch on, host, port
//    (1..65535), user name and password must each be given; the first that
//    is not shows an empty box and keeps the window open, those before it
//    already stored. Then the switch, which turns the proxy on for new
//    download tasks.
//  ts_setup1, ts_setup6: nothing.
OptionsSaveResult SaveOptionsPage(OptionsPage page, const OptionsControls& controls,
                                  Settings& settings, download::ProxyOptions& proxy,
                                  port::MainWindowPort& port, const AutoStartPlace& autoStart);

} // namespace tumoli::app
