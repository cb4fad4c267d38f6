// The remote configuration as a user meets it: fetched at start from the
// portal (a route server here), an updater started when a newer version is
// named (once, the program running on), and the banners, the advertising
// pictures, the sliding ad and the new-task dialog's pictures shown, each
// link opening in the browser.

#include "picture_files.h"
#include "platform/code_page.h"
#include "platform/file_io.h"
#include "program_fixture.h"
#include "service/ad_rotation.h"
#include "shell/ad_presenter.h"
#include "shell/banner_picture.h"
#include "shell/title_bar.h"
#include "shell/tray_menu.h"
#include "support/scripted_server.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <unistd.h>

using namespace tumoli;
using namespace tumoli::gui_test;
using test::ReadFile;
using test::RouteServer;

namespace {

class RemoteConfigTest : public ProgramTest {
protected:
    void SetConfig(const std::string& utf8) {
        portal_.Set("/config/pq77config1211.txt", {200, platform::Utf8ToGbk(utf8), "", false});
    }
    bool StartAndReceive(const std::vector<std::string>& args = {}) {
        return StartAndReceiveFrom(portal_.Host(), args);
    }

    RouteServer portal_;
};

} // namespace

// (a) A newer version: the updater gets the configuration's line 2 and the
// program's name, and learns which process started it; the program stays
// (it ends only when the user asks in the notice). The version offered is
// remembered: the next start with the same file offers nothing, a newer
// version is offered again.
TEST_F(RemoteConfigTest, ANewerVersionIsOfferedOnceAndTheProgramStays) {
    InstallFakeUpdater();
    const std::string page = "http://" + portal_.Host() + "/tumoli-1.2.12.html";
    SetConfig("1.2.12\r\n" + page + "\r\n");
    ASSERT_TRUE(StartAndReceive());
    ASSERT_TRUE(WaitForFile(UpdaterArgs()));
    EXPECT_EQ(ReadFile(UpdaterArgs()),
              page + "\nMorvane.exe\n" + std::to_string(::getpid()) + "\n");
    EXPECT_EQ(ReadFile(app_ / "ParaFile/mvconfig.txt"), "1.2.12\r\n" + page + "\r\n");
    const auto staysAWhile = [&] {
        // Longer than the shortened close of old: the program is still there.
        QTimer wait;
        wait.setSingleShot(true);
        wait.start(300);
        PumpUntil([&] { return !wait.isActive(); });
        EXPECT_FALSE(Form().NamedTimer(tumoli::port::WindowTimer::CloseAfterUpdate)->isActive());
        EXPECT_FALSE(Form().ShutDown());
    };
    staysAWhile();
    Form().close();
    program_.reset();
    EXPECT_NE(ReadFile(app_ / "ParaFile/Config.ini").find("OfferedVersion=1.2.12\r\n"),
              std::string::npos);

    // The second start with the same remote file: no updater, no close.
    ::unlink(UpdaterArgs().c_str());
    ASSERT_TRUE(StartAndReceive());
    staysAWhile();
    EXPECT_FALSE(platform::FileExists(UpdaterArgs()));
    Form().close();
    program_.reset();

    SetConfig("1.2.13\r\n" + page + "\r\n");
    ASSERT_TRUE(StartAndReceive());
    EXPECT_TRUE(WaitForFile(UpdaterArgs()));
}

// Our own version, the check switched off by two arguments, and a missing
// updater: nothing is started and the program stays.
TEST_F(RemoteConfigTest, TheProgramStaysWithoutAnUpdateToRun) {
    struct Case {
        const char* name;
        std::string version;
        std::vector<std::string> args;
        bool updaterInstalled;
    };
    const Case cases[] = {
        {"same version", "1.2.11", {}, true},
        {"two arguments", "1.2.12", {"a", "b"}, true},
        {"no updater", "1.2.12", {}, false},
        {"not a version", "<html>", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(UpdaterArgs().c_str());
        ::unlink((bin_ / "UpdateApp").c_str());
        if (c.updaterInstalled) InstallFakeUpdater();
        SetConfig(c.version + "\r\nhttp://x/new\r\n");
        ASSERT_TRUE(StartAndReceive(c.args));
        EXPECT_TRUE(Form().NamedTimer(tumoli::port::WindowTimer::RotateBanners)->isActive());
        EXPECT_FALSE(Form().NamedTimer(tumoli::port::WindowTimer::CloseAfterUpdate)->isActive());
        // Longer than the shortened close: the program is still there.
        QTimer wait;
        wait.setSingleShot(true);
        wait.start(300);
        PumpUntil([&] { return !wait.isActive(); });
        EXPECT_FALSE(Form().ShutDown());
        EXPECT_FALSE(platform::FileExists(UpdaterArgs()));
        program_.reset();
    }
}

// A portal that answers nothing usable: Timer7 tries again, and a run that
// then succeeds brings its banners.
TEST_F(RemoteConfigTest, AFailedRunIsRetriedByTimer7) {
    ASSERT_TRUE(StartAndReceive());
    EXPECT_TRUE(Form().NamedTimer(tumoli::port::WindowTimer::RetryRemoteConfig)->isActive());
    EXPECT_EQ(Form().NamedTimer(tumoli::port::WindowTimer::RetryRemoteConfig)->interval(), 600000);
    EXPECT_FALSE(Form().NamedTimer(tumoli::port::WindowTimer::RotateBanners)->isActive());
    EXPECT_EQ(ReadFile(app_ / "ParaFile/mvconfig.txt"), "");
    SetConfig("1.2.11\r\n\r\ni000000002排行榜clickurl=http://x/top\r\n");
    Form().Title().Banner(1)->setText("003"); // written by another part of the program
    Form().NamedTimer(tumoli::port::WindowTimer::RetryRemoteConfig)->setInterval(10);
    ASSERT_TRUE(PumpUntil(
        [&] { return Form().NamedTimer(tumoli::port::WindowTimer::RotateBanners)->isActive(); }));
    EXPECT_FALSE(Form().NamedTimer(tumoli::port::WindowTimer::RetryRemoteConfig)->isActive());
    EXPECT_EQ(Form().Title().Banner(2)->text(), "排行榜");
    EXPECT_EQ(Form().Title().BannerLink(2), "http://x/top");
    EXPECT_EQ(Form().Title().Banner(1)->text(), "003"); // a run changes only what it names
}

// (b) Banners, pictures and the sliding ad, with time compressed: Timer4
// every 100 ms instead of 12 s, the ad's slide every 5 ms instead of 300.
TEST_F(RemoteConfigTest, AdEntriesShowBannersPicturesAndTheSlidingAd) {
    const std::string h = "http://" + portal_.Host();
    portal_.Set("/ads/anim.gif", {200, AnimatedGif(60, 20, 3), "", false});
    portal_.Set("/ads/movie.swf", {200, "FWS\x09 not a picture at all", "", false});
    portal_.Set("/ads/still.png", {200, StillPicture("PNG", 468, 50), "", false});
    portal_.Set("/ads/new.jpg", {200, StillPicture("JPG", 373, 46), "", false});
    SetConfig("1.2.11\r\n\r\n"
              "i000000001热门铃声clickurl=" +
              h +
              "/ring.html\r\n"
              "i000000003<b>游戏</b>clickurl=" +
              h +
              "/games.html\r\n"
              "i0000000009abcclickurl=" +
              h +
              "/nine.html\r\n"
              "m00000000" +
              h + "/ads/anim.gifclickurl=" + h +
              "/anim.html\r\n"
              "m00000000" +
              h + "/ads/movie.swfclickurl=" + h +
              "/movie.html\r\n"
              "m00000000" +
              h + "/ads/still.pngclickurl=" + h +
              "/still.html\r\n"
              "n00000000" +
              h + "/ads/new.jpgclickurl=" + h +
              "/new.html\r\n"
              "r00000000<b>新游戏</b>上架啦clickurl=" +
              h + "/popup.html\r\n");
    ASSERT_TRUE(StartAndReceive());
    ASSERT_TRUE(Form().NamedTimer(tumoli::port::WindowTimer::RotateBanners)->isActive());
    EXPECT_EQ(Form().NamedTimer(tumoli::port::WindowTimer::RotateBanners)->interval(), 12000);
    shell::TitleBar& title = Form().Title();
    shell::TadWindow* ad = Windows().Ad.get();
    QTimer* slide = ad->SlideTimer();
    EXPECT_EQ(slide->interval(), 300);
    slide->setInterval(5);
    int ticks = 0;
    QObject::connect(slide, &QTimer::timeout, [&] { ++ticks; });

    // Captions and links before the first run; they show with it.
    EXPECT_EQ(title.Banner(1)->text(), "热门铃声");
    EXPECT_EQ(title.BannerLink(1).toStdString(), h + "/ring.html");
    EXPECT_EQ(title.Banner(3)->text(), "<b>游戏</b>"); // as written, never markup
    EXPECT_FALSE(title.Banner(1)->isVisibleTo(&title));
    for (int n : {2, 4, 5, 6, 7, 8})
        EXPECT_EQ(title.Banner(n)->text(), "") << n; // "9abc" changes none

    QTimer* timer4 = Form().NamedTimer(tumoli::port::WindowTimer::RotateBanners);
    auto& runs = Form().Ads().State().Timer4Runs;
    const auto runOnce = [&](int n) {
        timer4->start(100);
        const bool ran = PumpUntil([&] { return runs >= n; });
        timer4->stop();
        return ran;
    };
    // Run 1 takes entry 1, the movie: it cannot be shown, the program's own
    // picture stays.
    ASSERT_TRUE(runOnce(1));
    EXPECT_TRUE(title.Banner(1)->isVisibleTo(&title));
    EXPECT_TRUE(title.Banner(3)->isVisibleTo(&title));
    EXPECT_FALSE(title.Banner(2)->isVisibleTo(&title));
    EXPECT_TRUE(title.Picture()->isVisibleTo(&title));
    EXPECT_FALSE(title.FlashBanner()->isVisibleTo(&title));
    // Run 2: the PNG stands still in place of Image21.
    ASSERT_TRUE(runOnce(2));
    EXPECT_TRUE(title.FlashBanner()->isVisibleTo(&title));
    EXPECT_FALSE(title.Picture()->isVisibleTo(&title));
    EXPECT_EQ(title.FlashBanner()->File().toStdString(), app_ / "Ads/still.png");
    EXPECT_FALSE(title.FlashBanner()->Animated());
    EXPECT_FALSE(ad->isVisible());
    // Run 3: the GIF plays, and the ad slides in from under the bottom-right
    // corner of the usable area; the main window, minimised to the taskbar,
    // comes back with it.
    Form().Tray().OverrideAvailable(false);
    Form().findChild<QPushButton*>("btn_min")->click();
    ASSERT_TRUE(PumpUntil([&] { return Form().isMinimized(); }));
    ASSERT_TRUE(runOnce(3));
    EXPECT_TRUE(title.FlashBanner()->Animated());
    ASSERT_TRUE(ad->isVisible());
    EXPECT_TRUE(PumpUntil([&] { return !Form().isMinimized(); }));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(ad->x(), area.right() + 1 - 255);
    ASSERT_TRUE(PumpUntil([&] { return ticks >= 6; }));
    EXPECT_EQ(ad->y(), area.bottom() + 1 - 6 * 31);
    auto* label = ad->findChild<QLabel*>("Label1");
    EXPECT_EQ(label->text(), "<b>新游戏</b>上架啦");
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // It closes itself after its 101st tick (30 s at 300 ms) and the count
    // starts again.
    ASSERT_TRUE(PumpUntil([&] { return !ad->isVisible(); }));
    EXPECT_EQ(ticks, 101);
    EXPECT_EQ(Form().Ads().State().AdTicks, 0);
    EXPECT_FALSE(Form().Ads().State().PopupPending);

    // The links: a banner button, the picture, the ad.
    title.Banner(1)->click();
    Click(title.FlashBanner());
    slide->setInterval(60000);
    ad->ShowAd(label->text(), ad->Link());
    Click(label);
    EXPECT_FALSE(ad->isVisible());
    EXPECT_EQ(opened_,
              (std::vector<std::string>{h + "/ring.html", h + "/anim.html", h + "/popup.html"}));
}

// The new-task dialog shows the n pictures in turn in place of Image2.
TEST_F(RemoteConfigTest, TheNewTaskDialogShowsItsPictures) {
    const std::string h = "http://" + portal_.Host();
    portal_.Set("/ads/new.jpg", {200, StillPicture("JPG", 373, 46), "", false});
    SetConfig("1.2.11\r\n\r\nn00000000" + h + "/ads/new.jpgclickurl=" + h + "/new.html\r\n");
    ASSERT_TRUE(StartAndReceive());
    shell::TnewDown* down = Windows().NewDown.get();
    auto* flash = down->findChild<shell::BannerPicture*>("ShockwaveFlash1");
    auto* image2 = down->findChild<QLabel*>("Image2");
    EXPECT_EQ(down->BannerTimer()->interval(), 12000);
    EXPECT_TRUE(down->BannerTimer()->isActive());
    down->BannerTimer()->setInterval(20);
    ASSERT_TRUE(PumpUntil([&] { return flash->isVisibleTo(down); }));
    EXPECT_FALSE(image2->isVisibleTo(down));
    Click(flash);
    EXPECT_EQ(opened_, std::vector<std::string>{h + "/new.html"});
}
