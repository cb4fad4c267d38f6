/*
 * Tests the options window. Its controls start from the settings and proxy values in memory, and
 * SaveOptionsPage copies back only the fields of the page that is showing. Saving checks those
 * fields in order and returns whether the window may close, along with an optional message. Each
 * case builds a fresh Window, whose RecordingPort logs timer calls as strings, so the effect on
 * Timer1 can be compared exactly. The scan page turns minutes into Timer1 milliseconds, the
 * download page checks the typed folder, the web page checks the portal host and then the proxy,
 * and the system page registers or removes session start.
 */
#include "app/auto_start.h"
#include "app/options.h"
#include "app/portal_host.h"
#include "platform/file_io.h"
#include "support/recording_port.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace tumoli::app;
using tumoli::download::ProxyOptions;
using tumoli::test::RecordingPort;
using tumoli::test::TempDir;
using Calls = std::vector<std::string>;

namespace {
// Members are built in declaration order, so controls starts from the default settings and proxy
// declared above it. Ok passes an empty AutoStartPlace, while the system-page test passes a real
// one.
struct Window {
    Settings settings;
    ProxyOptions proxy;
    RecordingPort port;
    OptionsControls controls = InitialOptionsControls(settings, proxy);

    OptionsSaveResult Ok(OptionsPage page) {
        return SaveOptionsPage(page, controls, settings, proxy, port, AutoStartPlace{});
    }
};
} // namespace

TEST(Options, ThePageListShowsItsTitles) {
    EXPECT_STREQ(OptionsPageTitle(OptionsPage::ts_setup5), "网页设置");
    EXPECT_STREQ(OptionsPageTitle(OptionsPage::ts_setup2), "蓝牙设置");
    EXPECT_STREQ(OptionsPageTitle(OptionsPage::ts_setup6), "常规设置");
    ASSERT_EQ(std::size(kOptionsPages), 5u);
    EXPECT_STREQ(kOptionsPages[4].Item, "浏览器设置");
}

TEST(Options, TheWindowStartsFromTheValuesInMemory) {
    Settings s;
    s.AutoScan = true;
    s.AutoScanSec = 12;
    s.DefaultDownPath = "/home/u/dl/";
    s.AutoStart = false;
    s.DefaultDownFlag = false;
    s.DefaultTextType = true;
    // The interval is shown as decimal text. A default proxy leaves the proxy box unchecked and
    // the port field empty rather than showing a zero.
    const auto c = InitialOptionsControls(s, {});
    EXPECT_TRUE(c.cb_autoscan);
    EXPECT_EQ(c.edt_scanSec, "12");
    EXPECT_EQ(c.edt_defaultPath, "/home/u/dl/");
    EXPECT_FALSE(c.cb_autoStart);
    EXPECT_FALSE(c.cb_setupDefaultdown);
    EXPECT_TRUE(c.cb_downTextType);
    EXPECT_FALSE(c.Chb_server);
    EXPECT_EQ(c.Edit_serverport, "");
}

TEST(Options, TheScanIntervalAndTimer1) {
    struct Case {
        bool on;
        std::string text;
        bool failTimers;
        bool autoScan;
        int32_t minutes;
        Calls calls;
    };
    // Minutes become milliseconds: 10 gives 600000, and 35791 gives 2147460000, which fits in a
    // signed 32-bit count. 35792 would give 2147520000, more than 2147483647. Text that is not a
    // whole number, including digits followed by letters or an empty field, becomes 30.
    const Case cases[] = {
        {true, "10", false, true, 10, {"SetTimer(Timer1,600000,1)"}},
        {true, "abc", false, true, 30, {"SetTimer(Timer1,1800000,1)"}},
        {true, "9abc", false, true, 30, {"SetTimer(Timer1,1800000,1)"}},
        {true, "", false, true, 30, {"SetTimer(Timer1,1800000,1)"}},
        // Accepted here (the 5-minute floor is applied at start-up only), but
        // a zero timer would scan back to back: Timer1 stays stopped.
        {true, "0", false, true, 0, {"EnableTimer(Timer1,0)"}},
        {true, "-3", false, true, -3, {"EnableTimer(Timer1,0)"}},
        {true, "35791", false, true, 35791, {"SetTimer(Timer1,2147460000,1)"}},
        // Past 32 bits of milliseconds: the start-up fallback.
        {true, "35792", false, false, 30, {"EnableTimer(Timer1,0)"}},
        {true, "2147483647", false, false, 30, {"EnableTimer(Timer1,0)"}},
        {true, "10", true, false, 30, {"SetTimer(Timer1,600000,1)", "EnableTimer(Timer1,0)"}},
        // Unchecking stops the timer.
        {false, "10", false, false, 10, {"EnableTimer(Timer1,0)"}},
    };
    for (const auto& c : cases) {
        Window w;
        w.port.failTimers = c.failTimers;
        w.controls.cb_autoscan = c.on;
        w.controls.edt_scanSec = c.text;
        // Every case closes the window, even when the value was replaced or scanning was turned
        // off.
        EXPECT_TRUE(w.Ok(OptionsPage::ts_setup2).Close);
        EXPECT_EQ(w.settings.AutoScan, c.autoScan) << c.text;
        EXPECT_EQ(w.settings.AutoScanSec, c.minutes) << c.text;
        EXPECT_EQ(w.port.Calls(), c.calls) << c.text;
    }
}

// Pages other than the scan page leave the scan setting, AutoStart and the proxy as they were and
// make no port calls. Only ts_setup3 takes the typed folder.
TEST(Options, OnlyThePageShowingIsSaved) {
    TempDir dir;
    for (auto page : {OptionsPage::ts_setup1, OptionsPage::ts_setup3, OptionsPage::ts_setup5,
                      OptionsPage::ts_setup6}) {
        Window w;
        w.controls.cb_autoscan = true;
        w.controls.edt_scanSec = "7";
        w.controls.cb_autoStart = false;
        w.controls.edt_defaultPath = dir.Path();
        // On ts_setup5 the proxy box stays unchecked, so the missing port is never checked and the
        // page can close.
        w.controls.Chb_server = page != OptionsPage::ts_setup5;
        w.controls.Edit_server = "proxy.example";
        EXPECT_TRUE(w.Ok(page).Close);
        EXPECT_FALSE(w.settings.AutoScan);
        EXPECT_EQ(w.settings.AutoScanSec, 0);
        EXPECT_TRUE(w.settings.AutoStart);
        EXPECT_TRUE(w.port.Calls().empty());
        EXPECT_EQ(w.settings.DefaultDownPath, page == OptionsPage::ts_setup3 ? dir.Path() : "");
        EXPECT_EQ(w.proxy.Host, "");
        EXPECT_FALSE(w.proxy.On);
    }
}

TEST(Options, TheDownloadPageChecksTheNewlyTypedFolder) {
    TempDir dir;
    Window w;
    // Only the newly typed folder is checked, so a missing folder already in the settings does not
    // block saving an existing one.
    w.settings.DefaultDownPath = dir / "gone/"; // the folder in effect is missing
    w.controls.edt_defaultPath = dir.Path();
    w.controls.cb_setupDefaultdown = true;
    w.controls.cb_downTextType = true;
    EXPECT_TRUE(w.Ok(OptionsPage::ts_setup3).Close);
    EXPECT_EQ(w.settings.DefaultDownPath, dir.Path());

    w.settings.DefaultDownFlag = false;
    w.controls.edt_defaultPath = dir / "typo";
    // A missing folder keeps the window open and the old path in place, while the two checkboxes
    // are stored anyway.
    const auto r = w.Ok(OptionsPage::ts_setup3);
    EXPECT_FALSE(r.Close);
    EXPECT_EQ(r.Message, std::optional<std::string>("默认文件路径不存在"));
    EXPECT_EQ(w.settings.DefaultDownPath, dir.Path()); // unchanged
    EXPECT_TRUE(w.settings.DefaultDownFlag);           // the flags were taken first
    EXPECT_TRUE(w.settings.DefaultTextType);
    // A file is not a folder.
    tumoli::test::WriteFile(dir / "file", "x");
    w.controls.edt_defaultPath = dir / "file";
    EXPECT_FALSE(w.Ok(OptionsPage::ts_setup3).Close);

    // Showing the page brings its boxes back to the values in memory.
    w.settings.DefaultDownFlag = false;
    // Showing the page rewrites its boxes from the settings, so anything typed into them is
    // dropped.
    ShowDownloadPage(w.controls, w.settings);
    EXPECT_FALSE(w.controls.cb_setupDefaultdown);
}

TEST(Options, TheProxyFieldsAreCheckedInOrder) {
    struct Case {
        std::string host, port, user, password;
        bool close;
        ProxyOptions stored;
    };
    // The checks run host, port, user, password. A refusal stores the fields that passed before
    // the failing one, leaves that field and the later ones at their defaults, and keeps On false.
    // The port must be a whole number from 1 to 65535.
    const Case cases[] = {
        {"p.example", "8080", "u", "pw", true, {true, "p.example", 8080, "u", "pw"}},
        {"p.example", "1", "u", "pw", true, {true, "p.example", 1, "u", "pw"}},
        {"p.example", "65535", "u", "pw", true, {true, "p.example", 65535, "u", "pw"}},
        {"", "8080", "u", "pw", false, {}},
        {"p.example", "", "u", "pw", false, {false, "p.example", 0, "", ""}},
        {"p.example", "0", "u", "pw", false, {false, "p.example", 0, "", ""}},
        {"p.example", "65536", "u", "pw", false, {false, "p.example", 0, "", ""}},
        {"p.example", "-80", "u", "pw", false, {false, "p.example", 0, "", ""}},
        {"p.example", "80x", "u", "pw", false, {false, "p.example", 0, "", ""}},
        {"p.example", "3128", "", "pw", false, {false, "p.example", 3128, "", ""}},
        {"p.example", "3128", "u", "", false, {false, "p.example", 3128, "u", ""}},
    };
    for (const auto& c : cases) {
        Window w;
        w.controls.Chb_server = true;
        w.controls.Edit_server = c.host;
        w.controls.Edit_serverport = c.port;
        w.controls.Edit_serveruser = c.user;
        w.controls.Edit_serverpassword = c.password;
        const auto r = w.Ok(OptionsPage::ts_setup5);
        EXPECT_EQ(r.Close, c.close) << c.host << ":" << c.port;
        // A refusal shows a box with no text.
        EXPECT_EQ(r.Message, c.close ? std::nullopt : std::optional<std::string>(""));
        EXPECT_EQ(w.proxy.On, c.stored.On);
        EXPECT_EQ(w.proxy.Host, c.stored.Host);
        EXPECT_EQ(w.proxy.Port, c.stored.Port);
        EXPECT_EQ(w.proxy.UserName, c.stored.UserName);
        EXPECT_EQ(w.proxy.Password, c.stored.Password);
    }

    // Switching off keeps the values but no longer uses them.
    Window w;
    w.proxy = {true, "p.example", 8080, "u", "pw"};
    w.controls.Chb_server = false;
    EXPECT_TRUE(w.Ok(OptionsPage::ts_setup5).Close);
    EXPECT_FALSE(w.proxy.On);
    EXPECT_EQ(w.proxy.Host, "p.example");
}

TEST(Options, TheProxySwitchTurnsTheEnginesProxyOn) {
    tumoli::download::DownloadSettings d;
    // With On false nothing is copied, so ProxyServer stays empty. With On true the host, port and
    // credentials are copied and both use flags are set.
    ApplyProxyOptions({false, "p.example", 8080, "u", "pw"}, d);
    EXPECT_FALSE(d.UseProxy);
    EXPECT_EQ(d.ProxyServer, "");
    ApplyProxyOptions({true, "p.example", 8080, "u", "pw"}, d);
    EXPECT_TRUE(d.UseProxy);
    EXPECT_TRUE(d.UseProxyUser);
    EXPECT_EQ(d.ProxyServer, "p.example");
    EXPECT_EQ(d.ProxyPort, 8080);
    EXPECT_EQ(d.ProxyUserName, "u");
    EXPECT_EQ(d.ProxyPassword, "pw");
    // Switched on with no host: nothing to connect through.
    tumoli::download::DownloadSettings none;
    ApplyProxyOptions({true, "", 0, "", ""}, none);
    EXPECT_FALSE(none.UseProxy);
    EXPECT_FALSE(none.UseProxyUser);
}

TEST(Options, TheSystemPageRegistersOrRemovesTheSessionStart) {
    TempDir dir;
    tumoli::platform::Registry registry(dir / "registry.ini");
    // The place gives the registry, the program folder, the autostart folder and the program path.
    // The registered value is built from the program folder and a fixed launcher file name, not
    // from the program path.
    const AutoStartPlace place{&registry, "/opt/tumoli/", dir / "autostart", "/opt/tumoli/tumoli"};
    Window w;
    w.controls.cb_autoStart = false;
    // Turning start-up off when nothing was registered yet is accepted and creates no desktop
    // entry.
    SaveOptionsPage(OptionsPage::ts_setup4, w.controls, w.settings, w.proxy, w.port, place);
    EXPECT_FALSE(w.settings.AutoStart);
    EXPECT_FALSE(tumoli::platform::FileExists(dir / "autostart/tumoli.desktop"));

    w.controls.cb_autoStart = true;
    // Turning it on writes both a desktop entry and a Run value in the registry file, and turning
    // it off removes both.
    SaveOptionsPage(OptionsPage::ts_setup4, w.controls, w.settings, w.proxy, w.port, place);
    EXPECT_TRUE(w.settings.AutoStart);
    EXPECT_TRUE(tumoli::platform::FileExists(dir / "autostart/tumoli.desktop"));
    EXPECT_EQ(registry.ReadString(tumoli::platform::Hive::LocalMachine, kRunKey, "Tumoli"),
              std::optional<std::string>("/opt/tumoli/keststart.exe"));

    w.controls.cb_autoStart = false;
    SaveOptionsPage(OptionsPage::ts_setup4, w.controls, w.settings, w.proxy, w.port, place);
    EXPECT_FALSE(tumoli::platform::FileExists(dir / "autostart/tumoli.desktop"));
    EXPECT_EQ(registry.ReadString(tumoli::platform::Hive::LocalMachine, kRunKey, "Tumoli"),
              std::nullopt);
}

// The portal's host is saved with the web page, before the proxy; text that
// is no host keeps the window open and changes nothing.
TEST(Options, TheWebPageSavesThePortalHost) {
    struct Case {
        const char* typed;
        bool close;
        const char* stored;
    };
    // A full address is cut down to host and port, and an empty entry clears the setting. Text
    // with a path or a blank is refused, and because the host is checked first, the valid proxy
    // fields after it are not saved either.
    const Case cases[] = {
        {"http://portal.example:8080/", true, "portal.example:8080"},
        {"", true, ""},
        {"portal.example/x", false, "old.example"},
        {"portal example", false, "old.example"},
    };
    for (const auto& c : cases) {
        Window w;
        w.settings.PortalHost = "old.example";
        w.controls.edt_portalHost = c.typed;
        w.controls.Chb_server = true;
        w.controls.Edit_server = "p.example";
        w.controls.Edit_serverport = "8080";
        w.controls.Edit_serveruser = "u";
        w.controls.Edit_serverpassword = "pw";
        const auto r = w.Ok(OptionsPage::ts_setup5);
        EXPECT_EQ(r.Close, c.close) << c.typed;
        EXPECT_EQ(r.Message,
                  c.close ? std::nullopt : std::optional<std::string>(kBadPortalHostMessage));
        EXPECT_EQ(w.settings.PortalHost, c.stored) << c.typed;
        EXPECT_EQ(w.proxy.On, c.close) << c.typed;
    }
    Settings s;
    s.PortalHost = "portal.example";
    // The host field starts from the setting, like the other controls.
    EXPECT_EQ(InitialOptionsControls(s, {}).edt_portalHost, "portal.example");
    // Another page leaves the setting as it is.
    Window w;
    w.settings.PortalHost = "old.example";
    w.controls.edt_portalHost = "new.example";
    // ts_setup4 does not read the host field, so the typed host is discarded.
    EXPECT_TRUE(w.Ok(OptionsPage::ts_setup4).Close);
    EXPECT_EQ(w.settings.PortalHost, "old.example");
}
