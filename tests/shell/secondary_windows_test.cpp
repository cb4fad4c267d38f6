// The windows the menu and the timers open over the main window: the
// options, the about window and the sliding ad; the driver helper and the
// header buttons.

#include "app/portal_host.h"
#include "platform/code_page.h"
#include "platform/file_io.h"
#include "platform/loopback_probe.h"
#include "program_fixture.h"
#include "service/ad_rotation.h"
#include "shell/ad_presenter.h"
#include "shell/banner_picture.h"
#include "shell/portal_links.h"
#include "shell/portal_tabs.h"
#include "shell/title_bar.h"
#include "shell/tray_menu.h"
#include "shell/window_guard.h"
#include "support/scripted_server.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>

using namespace tumoli;
using namespace tumoli::gui_test;
using test::ReadFile;

namespace {

class WindowsTest : public ProgramTest {
protected:
    QAction* MenuEntry(const char* name) {
        return Form().findChild<QMenu*>("PopupMenu1")->findChild<QAction*>(name);
    }
    shell::TsetupForm& Options() { return *Windows().Setup; }
    // Opens the options from the menu on the page whose list item is `item`.
    void OpenOptionsOn(const char* item) {
        MenuEntry("act_setup")->trigger();
        auto* list = Options().findChild<QListWidget*>("RzListView1");
        const auto found = list->findItems(QString::fromUtf8(item), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << item;
        list->setCurrentItem(found[0]);
    }
    template <class T> T* In(QWidget* w, const char* name) { return w->findChild<T*>(name); }
    void Press(QWidget* w, const char* button) { In<QPushButton>(w, button)->click(); }
    std::string ConfigIni() { return platform::GbkToUtf8(ReadFile(app_ / "ParaFile/Config.ini")); }
    // The tab's page once its load has begun (nothing answers there).
    bool ShowsUrl(int tab, const char* url) {
        return PumpUntil([&] { return Form().Tabs().View(tab)->url() == QUrl(url); });
    }
};

} // namespace

TEST_F(WindowsTest, TheOptionsWindowIsModalOverTheMainWindowUntilClosedAnyWay) {
    Start();
    shell::TsetupForm& setup = Options();
    QMenu* menu = Form().findChild<QMenu*>("PopupMenu1");
    EXPECT_TRUE(MenuEntry("act_setup")->isEnabled());
    EXPECT_TRUE(MenuEntry("mi_about")->isEnabled());
    MenuEntry("act_setup")->trigger();
    ASSERT_TRUE(setup.isVisible());
    EXPECT_EQ(setup.windowTitle(), "配置");
    EXPECT_EQ(setup.windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(setup.size(), QSize(511, 429));
    EXPECT_FALSE(Form().isEnabled());
    EXPECT_FALSE(menu->isEnabled()); // the tray's entries open nothing meanwhile
    for (const char* entry : {"act_min", "act_setup", "mi_driver", "mi_about"})
        EXPECT_FALSE(MenuEntry(entry)->isEnabled()) << entry; // also where a tray shows actions
    EXPECT_EQ(In<QPushButton>(&setup, "btn_infoCaption")->text(), "常规设置");
    EXPECT_EQ(In<QLabel>(&setup, "Label4")->text(), "版本号  1.2.11");
    QStringList items;
    for (int i = 0; i < In<QListWidget>(&setup, "RzListView1")->count(); ++i)
        items << In<QListWidget>(&setup, "RzListView1")->item(i)->text();
    EXPECT_EQ(items, (QStringList{"常规设置", "蓝牙设置", "下载设置", "系统设置", "浏览器设置"}));

    // "取消", Escape and the window manager each close it and give the main
    // window back.
    const std::function<void()> closers[] = {
        [&] { Press(&setup, "btn_close"); },
        [&] {
            setup.activateWindow();
            QTest::keyClick(&setup, Qt::Key_Escape);
        },
        [&] { setup.close(); },
    };
    for (const auto& close : closers) {
        SCOPED_TRACE(&close - closers);
        if (!setup.isVisible()) MenuEntry("act_setup")->trigger();
        close();
        EXPECT_FALSE(setup.isVisible());
        EXPECT_TRUE(Form().isEnabled());
        EXPECT_TRUE(menu->isEnabled());
        EXPECT_TRUE(MenuEntry("mi_about")->isEnabled());
    }
    // The publisher's site opens in the browser.
    MenuEntry("act_setup")->trigger();
    Press(&setup, "lbl_homePage");
    EXPECT_EQ(opened_, std::vector<std::string>{"http://127.0.0.1:9/"});
}

// Only the page that shows is saved: an interval typed on the Bluetooth page
// is lost when "确定" is pressed on the download page.
TEST_F(WindowsTest, OnlyThePageShowingIsSaved) {
    Start();
    OpenOptionsOn("蓝牙设置");
    shell::TsetupForm& setup = Options();
    In<QCheckBox>(&setup, "cb_autoscan")->setChecked(true);
    In<QLineEdit>(&setup, "edt_scanSec")->setText("10");
    Options().ShowPage(app::OptionsPage::ts_setup3);
    EXPECT_EQ(In<QPushButton>(&setup, "btn_infoCaption")->text(), "下载设置");
    Press(&setup, "btn_ok");
    EXPECT_TRUE(boxes_.empty()); // a first run's folder is taken as shown
    EXPECT_FALSE(setup.isVisible());
    EXPECT_EQ(Form().State().Settings.DefaultDownPath, app_.Path() + "downloads/");
    EXPECT_FALSE(Form().State().Settings.AutoScan);
    EXPECT_FALSE(Form().NamedTimer(tumoli::port::WindowTimer::AutoScan)->isActive());
}

// The Bluetooth page: its device text is asked for at each showing, and the
// interval rules reach Timer1, which wakes the scan worker.
TEST_F(WindowsTest, TheBluetoothPageSetsTimer1) {
    Start();
    int described = 0;
    Options().DescribeRadios = [&] {
        ++described;
        return "==== 设备 1 信息 ====\r\n";
    };
    struct Case {
        bool on;
        const char* minutes;
        bool active;
        int intervalMs;
    };
    const Case cases[] = {
        {true, "10", true, 600000}, {true, "abc", true, 1800000}, {true, "9abc", true, 1800000},
        {true, "0", false, 0},      {true, "-5", false, 0},       {false, "10", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minutes);
        OpenOptionsOn("蓝牙设置");
        In<QCheckBox>(&Options(), "cb_autoscan")->setChecked(c.on);
        In<QLineEdit>(&Options(), "edt_scanSec")->setText(c.minutes);
        Press(&Options(), "btn_ok");
        EXPECT_FALSE(Options().isVisible());
        QTimer* timer1 = Form().NamedTimer(tumoli::port::WindowTimer::AutoScan);
        EXPECT_EQ(timer1->isActive(), c.active);
        if (c.active) {
            EXPECT_EQ(timer1->interval(), c.intervalMs);
        }
        // Away from the page and back: shown again, described again.
        MenuEntry("act_setup")->trigger();
        Options().ShowPage(app::OptionsPage::ts_setup1);
        Press(&Options(), "btn_close");
    }
    EXPECT_EQ(described, 6);
    EXPECT_EQ(In<QPlainTextEdit>(&Options(), "mmo_btInfo")->toPlainText(),
              "==== 设备 1 信息 ====\n");
    int woken = 0;
    Form().WakeScanWorker = [&] { ++woken; };
    Form().SetNamedTimer(tumoli::port::WindowTimer::AutoScan, 10, true);
    EXPECT_TRUE(PumpUntil([&] { return woken >= 2; })); // it repeats
}

// The download page checks the folder the user typed, and "浏览" offers the
// folder chooser.
TEST_F(WindowsTest, TheDownloadPageTakesOnlyAFolderThatExists) {
    Start();
    OpenOptionsOn("下载设置");
    shell::TsetupForm& setup = Options();
    const std::string before = Form().State().Settings.DefaultDownPath;
    In<QCheckBox>(&setup, "cb_setupDefaultdown")->setChecked(false);
    In<QLineEdit>(&setup, "edt_defaultPath")->setText(QString::fromStdString(home_ / "missing"));
    Press(&setup, "btn_ok");
    EXPECT_EQ(boxes_, std::vector<std::string>{"默认文件路径不存在"});
    EXPECT_TRUE(setup.isVisible());
    EXPECT_EQ(Form().State().Settings.DefaultDownPath, before);
    EXPECT_FALSE(Form().State().Settings.DefaultDownFlag); // saved before the folder

    QString title;
    setup.ChooseFolder = [&](QWidget*, const QString& t, const QString&) {
        title = t;
        return QString::fromStdString(home_.Path());
    };
    Press(&setup, "Button1");
    EXPECT_EQ(title, "选择路径：");
    EXPECT_EQ(In<QLineEdit>(&setup, "edt_defaultPath")->text().toStdString(), home_.Path());
    Press(&setup, "btn_ok");
    EXPECT_FALSE(setup.isVisible());
    EXPECT_EQ(Form().State().Settings.DefaultDownPath, home_.Path());
    // Showing the page again reads the check boxes from the settings.
    Form().State().Settings.DefaultDownFlag = true;
    OpenOptionsOn("常规设置");
    Options().ShowPage(app::OptionsPage::ts_setup3);
    EXPECT_TRUE(In<QCheckBox>(&setup, "cb_setupDefaultdown")->isChecked());
}

// A proxy that lacks a field or has a port outside 1..65535 is refused with
// an empty box; the window stays.
TEST_F(WindowsTest, TheProxyPageRefusesIncompleteFields) {
    Start();
    OpenOptionsOn("浏览器设置");
    shell::TsetupForm& setup = Options();
    EXPECT_EQ(In<QPushButton>(&setup, "btn_infoCaption")->text(), "网页设置");
    QLineEdit* password = In<QLineEdit>(&setup, "Edit_serverpassword");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(
        password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, password),
        '*');
    In<QCheckBox>(&setup, "Chb_server")->setChecked(true);
    In<QLineEdit>(&setup, "Edit_server")->setText("proxy.example");
    for (const char* port : {"", "0", "70000", "80x"}) {
        In<QLineEdit>(&setup, "Edit_serverport")->setText(port);
        Press(&setup, "btn_ok");
        EXPECT_TRUE(setup.isVisible()) << port;
    }
    EXPECT_EQ(boxes_, std::vector<std::string>(4, ""));
    EXPECT_FALSE(Form().TaskEnv().Proxy.On);
}

// The about window's pictures are drawn when it first shows, not at
// start-up: whenever it is seen, both fill their places.
TEST_F(WindowsTest, TheAboutWindowHasItsPicturesWhenShown) {
    Start();
    shell::TfrmAboutUs& about = *Windows().About;
    MenuEntry("mi_about")->trigger();
    ASSERT_TRUE(about.isVisible());
    for (const auto& [name, size] :
         {std::pair{"Image1", QSize(400, 100)}, std::pair{"Image2", QSize(400, 150)}}) {
        const QLabel* picture = In<QLabel>(&about, name);
        EXPECT_EQ(picture->pixmap().size(), size) << name;
        EXPECT_EQ(picture->geometry().size(), size) << name;
    }
    QTest::keyClick(&about, Qt::Key_Escape);
}

// Escape closes the about window, never the ad; the about window's links
// open in the browser and close it; a click on its picture closes it.
TEST_F(WindowsTest, TheAboutWindowAndTheAd) {
    Start();
    shell::TfrmAboutUs& about = *Windows().About;
    MenuEntry("mi_about")->trigger();
    ASSERT_TRUE(about.isVisible());
    EXPECT_FALSE(Form().isEnabled());
    EXPECT_EQ(about.size(), QSize(400, 250));
    EXPECT_NEAR(about.windowOpacity(), 240.0 / 255.0, 0.01);
    EXPECT_EQ(about.frameGeometry().center(),
              QGuiApplication::primaryScreen()->geometry().center());
    EXPECT_EQ(In<QPushButton>(&about, "RzBmpButton2")->text(), "版本号  1.2.11");

    shell::TadWindow& ad = *Windows().Ad;
    ad.ShowAd("新品", "");
    ad.SlideTimer()->stop();
    about.activateWindow();
    QTest::keyClick(&about, Qt::Key_Escape);
    EXPECT_FALSE(about.isVisible());
    EXPECT_TRUE(Form().isEnabled());
    QTest::keyClick(&ad, Qt::Key_Escape);
    EXPECT_TRUE(ad.isVisible());
    // The ad's link is empty: a click closes it and opens nothing.
    Press(&ad, "RzBmpButton2");
    EXPECT_FALSE(ad.isVisible());

    MenuEntry("mi_about")->trigger();
    Press(&about, "btn_listDisplay");
    EXPECT_FALSE(about.isVisible());
    MenuEntry("mi_about")->trigger();
    Press(&about, "RzBmpButton1");
    MenuEntry("mi_about")->trigger();
    Click(In<QLabel>(&about, "Image2"));
    EXPECT_FALSE(about.isVisible());
    EXPECT_TRUE(Form().isEnabled());
    EXPECT_EQ(opened_,
              (std::vector<std::string>{"http://127.0.0.1:9/", "http://127.0.0.1:9/duty.html"}));
}

// The ad closed early keeps its count: the next showing does not rise again
// once 6 ticks had passed, and closes after the rest of its 101.
TEST_F(WindowsTest, TheAdCounterCarriesOverAnEarlyClose) {
    Start();
    shell::TadWindow& ad = *Windows().Ad;
    QTimer* slide = ad.SlideTimer();
    slide->setInterval(5);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    ad.ShowAd("新品", "http://x/ad");
    EXPECT_EQ(ad.y(), area.bottom() + 1);
    auto& ticks = Form().Ads().State().AdTicks;
    ASSERT_TRUE(PumpUntil([&] { return ticks >= 8; }));
    Press(&ad, "RzBmpButton1"); // the close button
    EXPECT_FALSE(ad.isVisible());
    EXPECT_FALSE(slide->isActive());
    const int kept = ticks;
    EXPECT_GE(kept, 8);
    ad.ShowAd("再来", "http://x/ad");
    const int y = ad.y();
    ASSERT_TRUE(PumpUntil([&] { return !ad.isVisible(); }));
    EXPECT_EQ(ad.y(), y); // it stayed out of sight: no rise after 6 ticks
    EXPECT_EQ(ticks, 0);
    EXPECT_TRUE(opened_.empty());
}

// "安装万能驱动" runs our helper directly, or says it is missing.
TEST_F(WindowsTest, TheDriverEntryRunsTheHelperOrSaysItIsMissing) {
    Start();
    MenuEntry("mi_driver")->trigger();
    EXPECT_EQ(boxes_, std::vector<std::string>{"驱动文件遭到破坏！"});
    WriteProgram("USBSetup", "#!/bin/sh\necho \"$#\" > \"$(dirname \"$0\")/ran.tmp\"\n"
                             "mv \"$(dirname \"$0\")/ran.tmp\" \"$(dirname \"$0\")/ran\"\n");
    MenuEntry("mi_driver")->trigger();
    ASSERT_TRUE(WaitForFile(bin_ / "ran"));
    EXPECT_EQ(ReadFile(bin_ / "ran"), "0\n"); // no arguments
    EXPECT_EQ(boxes_.size(), 1u);
}

// The header's help buttons: the support contact page in the browser; a
// banner button without a link does nothing.
TEST_F(WindowsTest, TheHeaderButtonsOpenTheirPages) {
    Start();
    Form().Control<QPushButton>("btn_onlinehelp")->click();
    EXPECT_EQ(opened_, std::vector<std::string>{"http://127.0.0.1:9/contact.html"});
    shell::TitleBar& title = Form().Title();
    title.Banner(4)->setText("无链接");
    title.Banner(4)->click();
    EXPECT_EQ(opened_.size(), 1u);
    // At any width the banner area leaves the help buttons free.
    for (int width : {900, 1100, 1600}) {
        // The window is not shown here: the resize is delivered by hand.
        const QSize before = title.size();
        title.resize(width, title.height());
        QResizeEvent resized(title.size(), before);
        QApplication::sendEvent(&title, &resized);
        for (const char* name : {"btn_help", "btn_onlinehelp", "btn_qqqun"})
            EXPECT_FALSE(title.Picture()->geometry().intersects(
                Form().Control<QPushButton>(name)->geometry()))
                << width << " " << name;
    }
}

// A picture the banner area cannot decode leaves what it showed.
TEST_F(WindowsTest, TheBannerAreaShowsOnlyPicturesItCanDecode) {
    Start();
    shell::BannerPicture& flash = *Form().Title().FlashBanner();
    test::WriteFile(app_ / "Ads/a.bmp", "BM but nothing after");
    test::WriteFile(app_ / "Ads/b.gif", "GIF89a\x01");
    EXPECT_FALSE(flash.Play(QString::fromStdString(app_ / "Ads/a.bmp")));
    EXPECT_FALSE(flash.Play(QString::fromStdString(app_ / "Ads/b.gif")));
    EXPECT_FALSE(flash.Play(QString::fromStdString(app_ / "Ads/none.png")));
    EXPECT_EQ(flash.File(), "");
}

// (c) What the options change outlives the run: after "退出" Config.ini holds
// the scan interval, the download folder and the start with the session;
// the autostart entry is gone; the proxy (kept in memory only) carried the
// downloads ordered meanwhile.
TEST_F(WindowsTest, OptionsTakeEffectAndAreSavedOnExit) {
    test::RouteServer proxy;
    Start();
    const std::string autostart = home_ / "config/autostart/tumoli.desktop";
    ASSERT_TRUE(platform::FileExists(autostart)); // a first start turns it on

    OpenOptionsOn("蓝牙设置");
    In<QCheckBox>(&Options(), "cb_autoscan")->setChecked(true);
    In<QLineEdit>(&Options(), "edt_scanSec")->setText("10");
    Press(&Options(), "btn_ok");
    EXPECT_TRUE(Form().NamedTimer(tumoli::port::WindowTimer::AutoScan)->isActive());
    EXPECT_EQ(Form().NamedTimer(tumoli::port::WindowTimer::AutoScan)->interval(), 10 * 60000);

    const std::string folder = home_ / "手机下载/";
    platform::ForceDirectories(folder);
    OpenOptionsOn("下载设置");
    In<QLineEdit>(&Options(), "edt_defaultPath")->setText(QString::fromStdString(folder));
    Press(&Options(), "btn_ok");

    OpenOptionsOn("系统设置");
    EXPECT_TRUE(In<QCheckBox>(&Options(), "cb_autoStart")->isChecked());
    In<QCheckBox>(&Options(), "cb_autoStart")->setChecked(false);
    Press(&Options(), "btn_ok");
    EXPECT_FALSE(platform::FileExists(autostart));

    OpenOptionsOn("浏览器设置");
    const std::string port = proxy.Host().substr(proxy.Host().find(':') + 1);
    In<QCheckBox>(&Options(), "Chb_server")->setChecked(true);
    In<QLineEdit>(&Options(), "Edit_server")->setText("127.0.0.1");
    In<QLineEdit>(&Options(), "Edit_serverport")->setText(QString::fromStdString(port));
    In<QLineEdit>(&Options(), "Edit_serveruser")->setText("user");
    In<QLineEdit>(&Options(), "Edit_serverpassword")->setText("secret");
    Press(&Options(), "btn_ok");
    EXPECT_FALSE(Options().isVisible());
    EXPECT_TRUE(Form().TaskEnv().Proxy.On);
    EXPECT_TRUE(boxes_.empty());

    // A download ordered now goes through the proxy.
    proxy.Set("http://files.example/song.mp3", {200, "through the proxy", "", false});
    Form().Links().OrderDownload("http://files.example/song.mp3");
    ASSERT_TRUE(PumpUntil([&] { return proxy.Count("GET http://files.example/song.mp3") == 1; }));

    MenuEntry("act_exit")->trigger();
    ASSERT_TRUE(Form().ShutDown());
    const std::string ini = ConfigIni();
    for (const std::string& line :
         std::vector<std::string>{"AutoScan=1\r\n", "AutoScanSec=10\r\n",
                                  "DefaultDownPath=" + folder + "\r\n", "AutoStart=0\r\n"})
        EXPECT_NE(ini.find(line), std::string::npos) << line;
    EXPECT_EQ(ini.find("secret"), std::string::npos);
    EXPECT_EQ(ReadFile(home_ / "config/tumoli/registry.ini").find("keststart"), std::string::npos);
}

// With no portal set and none on this computer, the tabs show the local page
// that says how to set one, and no remote configuration is fetched. Set in
// the options, the portal opens at once and is kept in Config.ini.
TEST_F(WindowsTest, WithoutAPortalTheTabsSayHowToSetOne) {
    if (platform::LoopbackPortAnswers(app::kDemoPortalPort, std::chrono::seconds(1)))
        GTEST_SKIP() << "a demo portal runs on this computer";
    Start({}, {}, false);
    EXPECT_EQ(Form().State().PortalHost, "");
    EXPECT_TRUE(PumpUntil([&] { return Form().Tabs().View(0)->url().scheme() == "data"; }));
    ASSERT_TRUE(PumpUntil([&] { return Form().Tabs().tabText(0) == "设置门户网站   "; }));
    EXPECT_FALSE(Form().NamedTimer(tumoli::port::WindowTimer::RotateBanners)->isActive());
    EXPECT_FALSE(Form().NamedTimer(tumoli::port::WindowTimer::RetryRemoteConfig)->isActive());
    // No web site to link to: the options and the about window offer none
    // (never the local page's "data:" address).
    OpenOptionsOn("常规设置");
    for (const char* link : {"lbl_homePage", "lbl_forum"}) {
        EXPECT_FALSE(In<QPushButton>(&Options(), link)->isVisible()) << link;
        EXPECT_FALSE(In<QPushButton>(&Options(), link)->text().contains("data:")) << link;
    }
    Press(&Options(), "btn_close");
    MenuEntry("mi_about")->trigger();
    for (const char* link : {"btn_listDisplay", "RzBmpButton1"})
        EXPECT_FALSE(In<QPushButton>(Windows().About.get(), link)->isVisible()) << link;
    QTest::keyClick(Windows().About.get(), Qt::Key_Escape);

    OpenOptionsOn("浏览器设置");
    In<QLineEdit>(&Options(), "edt_portalHost")->setText("portal example");
    Press(&Options(), "btn_ok");
    EXPECT_TRUE(Options().isVisible());
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], app::kBadPortalHostMessage);
    EXPECT_EQ(Form().Tabs().count(), 1);

    In<QLineEdit>(&Options(), "edt_portalHost")->setText("http://127.0.0.1:9/");
    Press(&Options(), "btn_ok");
    EXPECT_FALSE(Options().isVisible());
    EXPECT_EQ(Form().State().PortalHost, "127.0.0.1:9");
    ASSERT_EQ(Form().Tabs().count(), 2);
    EXPECT_TRUE(ShowsUrl(1, "http://127.0.0.1:9/"));
    // Nothing answers there: the run fails and is tried again later.
    EXPECT_TRUE(PumpUntil(
        [&] { return Form().NamedTimer(tumoli::port::WindowTimer::RetryRemoteConfig)->isActive(); },
        20000));
    // The web-site links follow the portal now set.
    OpenOptionsOn("常规设置");
    EXPECT_TRUE(In<QPushButton>(&Options(), "lbl_homePage")->isVisible());
    EXPECT_EQ(In<QPushButton>(&Options(), "lbl_homePage")->text(), "官方网站：http://127.0.0.1:9/");
    Press(&Options(), "lbl_homePage");
    Press(&Options(), "lbl_forum");
    Press(&Options(), "btn_close");
    MenuEntry("mi_about")->trigger();
    Press(Windows().About.get(), "btn_listDisplay");
    MenuEntry("mi_about")->trigger();
    Press(Windows().About.get(), "RzBmpButton1");
    EXPECT_EQ(opened_, (std::vector<std::string>{
                           "http://127.0.0.1:9/", "http://127.0.0.1:9/forumdisplay.php?fid=15",
                           "http://127.0.0.1:9/", "http://127.0.0.1:9/duty.html"}));

    MenuEntry("act_exit")->trigger();
    ASSERT_TRUE(Form().ShutDown());
    EXPECT_NE(ConfigIni().find("[General]\r\nAutoUpdate=0\r\nOfferedVersion=\r\nPortalHost=127.0.0.1:9\r\n"),
              std::string::npos);
}

// Without a portal the exit reports to nobody (an empty host would make the
// report's path its host name) and still saves.
TEST_F(WindowsTest, WithoutAPortalTheExitSendsNoReport) {
    if (platform::LoopbackPortAnswers(app::kDemoPortalPort, std::chrono::seconds(1)))
        GTEST_SKIP() << "a demo portal runs on this computer";
    Start({}, {}, false);
    ASSERT_EQ(Form().State().PortalHost, "");
    MenuEntry("act_exit")->trigger();
    ASSERT_TRUE(Form().ShutDown());
    EXPECT_EQ(reports_, std::vector<std::string>{});
    EXPECT_TRUE(platform::FileExists(app_ / "ParaFile/Config.ini"));
}

// A portal cleared in the options while a failed configuration run waits
// for its retry: the retry and the banner rotation stop, and Timer7 fired
// anyway starts no run ("http:///config/..." would ask a host "config").
TEST_F(WindowsTest, ClearingThePortalStopsTheConfigurationRetry) {
    if (platform::LoopbackPortAnswers(app::kDemoPortalPort, std::chrono::seconds(1)))
        GTEST_SKIP() << "a demo portal runs on this computer";
    platform::ForceDirectories(app_ / "ParaFile");
    test::WriteFile(app_ / "ParaFile/Config.ini", "[General]\r\nPortalHost=127.0.0.1:9\r\n");
    Start({}, {}, false);
    ASSERT_EQ(Form().State().PortalHost, "127.0.0.1:9");
    ASSERT_TRUE(PumpUntil(
        [&] { return Form().NamedTimer(tumoli::port::WindowTimer::RetryRemoteConfig)->isActive(); },
        20000));
    const int runs = Form().Ads().RunsStarted();
    EXPECT_EQ(runs, 1);

    OpenOptionsOn("浏览器设置");
    In<QLineEdit>(&Options(), "edt_portalHost")->clear();
    Press(&Options(), "btn_ok");
    ASSERT_EQ(Form().State().PortalHost, "");
    EXPECT_FALSE(Form().NamedTimer(tumoli::port::WindowTimer::RetryRemoteConfig)->isActive());
    EXPECT_FALSE(Form().NamedTimer(tumoli::port::WindowTimer::RotateBanners)->isActive());

    QTimer* retry = Form().NamedTimer(tumoli::port::WindowTimer::RetryRemoteConfig);
    retry->setInterval(1);
    retry->start();
    ASSERT_TRUE(PumpUntil([&] { return !retry->isActive(); }));
    EXPECT_EQ(Form().Ads().RunsStarted(), runs);
    Form().StartRemoteConfiguration(); // whoever asks: no host, no run
    EXPECT_EQ(Form().Ads().RunsStarted(), runs);
}

// The setting in Config.ini is the portal; KEST_PORTAL still overrides it.
TEST_F(WindowsTest, ThePortalSetInConfigAndTheVariableOverIt) {
    platform::ForceDirectories(app_ / "ParaFile");
    test::WriteFile(app_ / "ParaFile/Config.ini", "[General]\r\nPortalHost=127.0.0.1:9\r\n");
    Start({}, {}, false);
    EXPECT_TRUE(ShowsUrl(0, "http://127.0.0.1:9/"));
    program_.reset();
    Start({}, "127.0.0.1:7");
    EXPECT_TRUE(ShowsUrl(0, "http://127.0.0.1:7/"));
    OpenOptionsOn("浏览器设置");
    EXPECT_EQ(In<QLineEdit>(&Options(), "edt_portalHost")->text(), "127.0.0.1:9");
}
