// The program on the demo portal (scripts/portal under nginx) as a new user
// meets it: the remote configuration brings the banner captions, the
// advertising pictures and the sliding ad; a newer version named there
// starts the updater, and the program runs on. Timers are shortened after the
// program armed them; what arms them is the program's own.

#include "platform/code_page.h"
#include "platform/file_io.h"
#include "program_fixture.h"
#include "service/ad_rotation.h"
#include "shell/ad_presenter.h"
#include "shell/banner_picture.h"
#include "shell/title_bar.h"
#include "support/demo_portal.h"
#include "support/peers.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <unistd.h>

using namespace tumoli;
using namespace tumoli::gui_test;
using test::ReadFile;

namespace {

class DemoPortalProgram : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        if (test::FindProgram("nginx").empty()) GTEST_SKIP() << "nginx is not installed";
        portal_ = std::make_unique<test::DemoPortal>();
        ASSERT_TRUE(portal_->Started());
    }
    void TearDown() override {
        ProgramTest::TearDown();
        portal_.reset();
    }
    std::string Url(const std::string& path) const { return "http://" + portal_->Host() + path; }

    std::unique_ptr<test::DemoPortal> portal_;
};

} // namespace

TEST_F(DemoPortalProgram, ShowsItsBannersPicturesAndTheSlidingAd) {
    ASSERT_TRUE(StartAndReceiveFrom(portal_->Host()));
    ASSERT_TRUE(Form().NamedTimer(tumoli::port::WindowTimer::RotateBanners)->isActive());
    EXPECT_FALSE(Form().NamedTimer(tumoli::port::WindowTimer::CloseAfterUpdate)->isActive());
    shell::TitleBar& title = Form().Title();
    const char* captions[] = {"热门铃声", "精美图片", "Java游戏", "电子书"};
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(title.Banner(n)->text().toStdString(), captions[n - 1]) << n;
    EXPECT_EQ(title.Banner(5)->text(), "");

    shell::TadWindow& ad = *Windows().Ad;
    ad.SlideTimer()->setInterval(5);
    QTimer* timer4 = Form().NamedTimer(tumoli::port::WindowTimer::RotateBanners);
    timer4->setInterval(50);
    auto& runs = Form().Ads().State().Timer4Runs;
    // Run 1 shows the still BMP, run 2 the animated GIF, run 3 the ad.
    ASSERT_TRUE(PumpUntil([&] { return runs >= 1; }));
    EXPECT_FALSE(title.FlashBanner()->Animated());
    EXPECT_EQ(title.FlashBanner()->Link().toStdString(), Url("/games.html"));
    EXPECT_TRUE(title.Banner(1)->isVisibleTo(&title));
    EXPECT_FALSE(title.Banner(5)->isVisibleTo(&title));
    ASSERT_TRUE(PumpUntil([&] { return runs >= 2; }));
    EXPECT_TRUE(title.FlashBanner()->Animated());
    EXPECT_FALSE(title.Picture()->isVisibleTo(&title));
    ASSERT_TRUE(PumpUntil([&] { return ad.isVisible(); }));
    EXPECT_EQ(ad.findChild<QLabel*>("Label1")->text(), "新游戏《贪吃蛇》上架啦，快来看看吧！");
    timer4->stop();
    // It closes itself after its 101 ticks.
    ASSERT_TRUE(PumpUntil([&] { return !ad.isVisible(); }));
    EXPECT_EQ(Form().Ads().State().AdTicks, 0);

    // The new-task dialog's own picture.
    shell::TnewDown& down = *Windows().NewDown;
    down.BannerTimer()->setInterval(20);
    auto* flash = down.findChild<shell::BannerPicture*>("ShockwaveFlash1");
    ASSERT_TRUE(PumpUntil([&] { return flash->isVisibleTo(&down); }));
    EXPECT_EQ(flash->File().toStdString(), app_ / "Ads/newtask.bmp");

    // Each link goes to the browser: the picture's is the one it shows.
    const std::string pictureLink = title.FlashBanner()->Link().toStdString();
    title.Banner(4)->click();
    Click(title.FlashBanner());
    ad.SlideTimer()->setInterval(60000);
    ad.ShowAd("x", ad.Link());
    Click(ad.findChild<QPushButton*>("RzBmpButton2"));
    EXPECT_EQ(opened_,
              (std::vector<std::string>{Url("/books.html"), pictureLink, Url("/games.html")}));
}

// The updater tells the user; the program runs on until the user ends it,
// and remembers the version it offered.
TEST_F(DemoPortalProgram, ANewerVersionThereStartsTheUpdaterAndTheProgramRunsOn) {
    // The portal answers 404 for the first name; its second names 1.2.12.
    test::WriteFile(portal_->Root() + "config/mvconfig.txt",
                    platform::Utf8ToGbk("1.2.12\r\n" + Url("/index.html") + "\r\n"));
    InstallFakeUpdater();
    ASSERT_TRUE(StartAndReceiveFrom(portal_->Host()));
    ASSERT_TRUE(WaitForFile(UpdaterArgs()));
    EXPECT_EQ(ReadFile(UpdaterArgs()),
              Url("/index.html") + "\nMorvane.exe\n" + std::to_string(::getpid()) + "\n");
    EXPECT_TRUE(Form().NamedTimer(tumoli::port::WindowTimer::RotateBanners)->isActive());
    EXPECT_FALSE(Form().NamedTimer(tumoli::port::WindowTimer::CloseAfterUpdate)->isActive());
    EXPECT_FALSE(Form().ShutDown());
    Form().close();
    EXPECT_EQ(reports_.size(), 1u);
    EXPECT_NE(ReadFile(app_ / "ParaFile/Config.ini").find("OfferedVersion=1.2.12\r\n"),
              std::string::npos);
}
