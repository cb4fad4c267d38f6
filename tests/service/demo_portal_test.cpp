/*
 * Runs the whole ad load against the demo portal served by nginx, then feeds the result through
 * MergeRemoteConfig and RunTimer4 as the program would. It checks the banner captions and hints.
 * It checks that both main banner pictures were downloaded into real files and that the configured
 * pop-up appears on Timer4's third run.
 */
#include "platform/file_io.h"
#include "service/ad_load.h"
#include "service/ad_rotation.h"
#include "support/demo_portal.h"
#include "support/peers.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace tumoli::service;
using namespace tumoli::test;

// What scripts/run shows: the demo portal's configuration gives the banner
// captions, both banner pictures and the sliding ad.
TEST(DemoPortal, ItsConfigurationShowsBannersAndTheSlidingAd) {
    // The test is skipped rather than failed when nginx cannot be found.
    if (FindProgram("nginx").empty()) GTEST_SKIP() << "nginx is not installed";
    DemoPortal portal;
    ASSERT_TRUE(portal.Started());
    TempDir appDir;
    AdLoadSetup setup;
    setup.PortalHost = portal.Host();
    setup.AppDir = appDir.Path();
    setup.StallSeconds = 5;
    // Never set, so the load runs to the end; StallSeconds bounds each stalled transfer.
    std::atomic<bool> abort{false};
    const auto c = RunAdLoad(setup, abort);
    ASSERT_TRUE(c.Loaded);
    EXPECT_FALSE(c.UpdaterStarted); // the demo names our own version

    AdState state;
    MergeRemoteConfig(state, c);
    EXPECT_EQ(state.Banners[0].Caption, "热门铃声");
    EXPECT_EQ(state.Banners[3].Caption, "电子书");
    EXPECT_EQ(state.Banners[3].Hint, "http://" + setup.PortalHost + "/books.html");
    ASSERT_EQ(state.MainBanners.size(), 2u);
    ASSERT_EQ(state.NewTaskBanners.size(), 1u);
    for (const auto& b : state.MainBanners)
        EXPECT_GT(tumoli::platform::ReadFileBytes(b.File).value_or("").size(), 1000u) << b.File;
    // The first six bytes must be the GIF signature.
    EXPECT_EQ(ReadFile(appDir / "Ads/banner-ring.gif").substr(0, 6), "GIF89a");
    EXPECT_TRUE(state.PopupPending);
    EXPECT_EQ(state.PopupText, "新游戏《贪吃蛇》上架啦，快来看看吧！");
    // Timer4's third run brings the ad.
    const auto exists = [](const std::string& f) { return tumoli::platform::FileExists(f); };
    // Runs one and two only advance the counter.
    RunTimer4(state, exists);
    RunTimer4(state, exists);
    EXPECT_TRUE(RunTimer4(state, exists).ShowPopup);
}
