/*
 * Checks RunAdLoad, which fetches the portal's configuration text, keeps a copy under ParaFile,
 * may start an updater and fetches the banner files the text lists. Also checks TAdLoad, which
 * runs that work on a worker and hands the result to the port. A RouteServer answers each path as
 * scripted and counts requests, so the tests see which names were asked, with HEAD or GET, and how
 * often. A lambda stands in for the updater start and records its argument, and nginx checks the
 * same path against a real server.
 */
#include "platform/code_page.h"
#include "platform/file_io.h"
#include "service/ad_load.h"
#include "support/peers.h"
#include "support/pump.h"
#include "support/recording_port.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

#include <chrono>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tumoli::service;
using namespace tumoli::test;
using tumoli::platform::FileExists;
using tumoli::platform::Utf8ToGbk;
using tumoli::port::RemoteConfig;
using Answer = RouteServer::Answer;

namespace {

class AdLoadTest : public ::testing::Test {
protected:
    // The updater hook records each argument it is given and returns updaterRuns, so a test
    // decides whether the start succeeds.
    AdLoadSetup MakeSetup() {
        AdLoadSetup s;
        s.PortalHost = server.Host();
        s.AppDir = appDir.Path();
        s.StallSeconds = 2;
        s.StartUpdater = [this](const RemoteConfig& c) {
            updaterStarts.push_back(c.UpdaterArgument);
            return updaterRuns;
        };
        return s;
    }
    RemoteConfig RunOnce(bool checkForUpdate = true, const std::string& offeredBefore = {}) {
        auto s = MakeSetup();
        s.CheckForUpdate = checkForUpdate;
        s.OfferedVersion = offeredBefore;
        std::atomic<bool> abort{false};
        return RunAdLoad(s, abort);
    }
    // Serves the text, GBK-encoded, under the first configuration name.
    void SetConfig(const std::string& utf8) {
        server.Set("/config/pq77config1211.txt", {200, Utf8ToGbk(utf8), "", false});
    }
    std::string Saved() const { return ReadFile(appDir / "ParaFile/mvconfig.txt"); }

    RouteServer server;
    TempDir appDir;
    std::vector<std::string> updaterStarts;
    bool updaterRuns = true;
};

} // namespace

TEST_F(AdLoadTest, TheFirstNameAnswering404FallsBackToMvconfig) {
    // Only the second name is scripted, so the first answers 404 and the load falls back. The copy
    // is saved byte for byte, CRLF breaks included.
    server.Set("/config/mvconfig.txt", {200, "1.2.11\r\n\r\n", "", false});
    const auto c = RunOnce();
    EXPECT_EQ(server.Requests(), (std::vector<std::string>{"GET /config/pq77config1211.txt",
                                                           "GET /config/mvconfig.txt"}));
    EXPECT_TRUE(c.Loaded);
    EXPECT_EQ(Saved(), "1.2.11\r\n\r\n");

    SetConfig("1.2.11\n\n");
    EXPECT_TRUE(RunOnce().Loaded);
    EXPECT_EQ(server.Count("GET /config/mvconfig.txt"), 1); // the first name answered
}

TEST_F(AdLoadTest, NoAnswerLeavesAnEmptySavedFileAndAFailedRun) {
    ::mkdir((appDir / "ParaFile").c_str(), 0755);
    WriteFile(appDir / "ParaFile/mvconfig.txt", "1.2.11\nold\n");
    server.Set("/config/pq77config1211.txt", {503, "busy", "", false});
    const auto c = RunOnce();
    EXPECT_FALSE(c.Loaded);
    EXPECT_EQ(Saved(), "");
    EXPECT_TRUE(updaterStarts.empty());

    // One line only: fetched, but not loaded either.
    SetConfig("1.2.12\n");
    EXPECT_FALSE(RunOnce().Loaded);
    EXPECT_EQ(Saved(), "1.2.12\n");
}

// Without a portal host there is nothing to ask ("http:///config/..." would
// ask a host named "config"), and the copy kept from the last run stays.
TEST_F(AdLoadTest, NoPortalHostAsksNobodyAndKeepsTheSavedCopy) {
    ::mkdir((appDir / "ParaFile").c_str(), 0755);
    WriteFile(appDir / "ParaFile/mvconfig.txt", "1.2.11\nold\n");
    auto s = MakeSetup();
    s.PortalHost.clear();
    std::atomic<bool> abort{false};
    EXPECT_FALSE(RunAdLoad(s, abort).Loaded);
    EXPECT_EQ(Saved(), "1.2.11\nold\n");
    EXPECT_TRUE(updaterStarts.empty());
}

TEST_F(AdLoadTest, TheUpdaterStartsOnlyForAnotherVersion) {
    struct Case {
        std::string file;
        bool check;
        bool runs; // what starting the updater gives
        bool attempted;
        bool started;
        std::string offeredBefore = {};
    };
    // A start is attempted only when checking is on, the first line names a version other than
    // 1.2.11 and other than the one offered before, and the second line is not empty. An HTML page
    // is not taken for such a text. Started also needs the hook to succeed.
    const Case cases[] = {
        {"1.2.12\nhttp://u/new\n", true, true, true, true},
        {"1.2.12\nhttp://u/new\n", true, true, false, false, "1.2.12"}, // told of already
        {"1.2.12\nhttp://u/new\n", true, false, true, false},           // it could not be started
        {"1.2.11\nhttp://u/new\n", true, true, false, false},
        {"1.2.12\nhttp://u/new\n", false, true, false, false}, // two program arguments
        {"1.2.12\n\n", true, true, false, false},
        {"<html>\n<body>Please log in</body>\n</html>\n", true, true, false, false},
    };
    for (const auto& c : cases) {
        updaterStarts.clear();
        updaterRuns = c.runs;
        SetConfig(c.file);
        const auto config = RunOnce(c.check, c.offeredBefore);
        EXPECT_EQ(config.UpdaterStarted, c.started) << c.file;
        // The attempted count is the number of hook calls; started is what the run reports.
        EXPECT_EQ(updaterStarts.size(), c.attempted ? 1u : 0u) << c.file;
    }
}

TEST_F(AdLoadTest, MFilesAreFetchedOnceNFilesEveryRun) {
    // Each entry's first letter gives its kind: m entries feed MainBanners and n entries
    // NewTaskBanners, each file URL followed by clickurl= and the link.
    SetConfig("1.2.11\n\n"
              "m00000000" +
              server.Url("/ads/m.gif") +
              "clickurl=http://l/m\n"
              "m00000000" +
              server.Url("/ads/gone.gif") +
              "clickurl=http://l/gone\n"
              "n00000000" +
              server.Url("/ads/n.png") +
              "clickurl=http://l/n\n"
              "b00000000" +
              server.Url("/ads/b.bmp") + "clickurl=http://l/b\n");
    server.Set("/ads/m.gif", {200, "GIF89a-m", "", false});
    server.Set("/ads/n.png", {200, "PNG-n", "", false});
    server.Set("/ads/b.bmp", {200, "BM-b", "", false});
    for (int run = 1; run <= 2; ++run) {
        const auto c = RunOnce();
        ASSERT_TRUE(c.Loaded);
        // The entry whose file cannot be fetched is skipped alone.
        ASSERT_EQ(c.MainBanners.size(), 1u);
        EXPECT_EQ(c.MainBanners[0].File, appDir / "Ads/m.gif");
        EXPECT_EQ(c.MainBanners[0].Link, "http://l/m");
        ASSERT_EQ(c.NewTaskBanners.size(), 1u);
        EXPECT_EQ(c.NewTaskBanners[0].File, appDir / "Ads/n.png");
        ASSERT_EQ(c.AdFiles.size(), 1u);
    }
    // An m file already on disk is neither checked nor fetched again on the second run. The n file
    // gets a HEAD and a GET on each run, and the b file a GET on each run.
    EXPECT_EQ(server.Count("HEAD /ads/m.gif"), 1);
    EXPECT_EQ(server.Count("GET /ads/m.gif"), 1);
    EXPECT_EQ(server.Count("HEAD /ads/n.png"), 2);
    EXPECT_EQ(server.Count("GET /ads/n.png"), 2);
    EXPECT_EQ(server.Count("GET /ads/b.bmp"), 2);
    // The missing file's HEAD fails on both runs, and its entry is dropped without a GET.
    EXPECT_EQ(server.Count("HEAD /ads/gone.gif"), 2);
    EXPECT_EQ(server.Count("GET /ads/gone.gif"), 0); // HEAD failed already
    EXPECT_EQ(ReadFile(appDir / "Ads/m.gif"), "GIF89a-m");
    EXPECT_EQ(ReadFile(appDir / "Ads/n.png"), "PNG-n");
}

// The program runs on beside the updater's notice: its banners come as
// always.
TEST_F(AdLoadTest, WithTheUpdaterRunningTheFilesStillCome) {
    SetConfig("1.2.12\nhttp://u/new\n"
              "i000000001新闻clickurl=http://l/1\n"
              "m00000000" +
              server.Url("/ads/m.gif") + "clickurl=http://l/m\n");
    server.Set("/ads/m.gif", {200, "GIF89a", "", false});
    const auto c = RunOnce();
    EXPECT_TRUE(c.UpdaterStarted);
    // The i entry still gives one banner while the updater is started.
    EXPECT_EQ(c.Banners.size(), 1u);
    ASSERT_EQ(c.MainBanners.size(), 1u);
    EXPECT_EQ(ReadFile(appDir / "Ads/m.gif"), "GIF89a");
}

TEST_F(AdLoadTest, TheWorkerHandsTheValueOverAndTouchesNothingElse) {
    SetConfig("1.2.11\n\nr00000000新品clickurl=http://l/r\n");
    RecordingPort port;
    TAdLoad load(MakeSetup(), port);
    ASSERT_TRUE(PumpUntil([&] { return load.Finished(); }));
    EXPECT_EQ(port.Calls(), std::vector<std::string>{"RemoteConfigReady(1)"});
    ASSERT_EQ(port.RemoteConfigs().size(), 1u);
    // The popup text is the r entry's text before clickurl=.
    EXPECT_EQ(port.RemoteConfigs()[0].PopupText, "新品");
}

TEST_F(AdLoadTest, AWorkerStillRunningAtShutdownIsAbortedAndSilent) {
    server.Set("/config/pq77config1211.txt", {200, "", "", true});
    RecordingPort port;
    auto setup = MakeSetup();
    // With StallSeconds at 60, the 10-second bound below is met only if leaving the scope ends the
    // waiting request early. After that, no port call or updater start may occur.
    setup.StallSeconds = 60;
    const auto start = std::chrono::steady_clock::now();
    {
        TAdLoad load(setup, port);
        ASSERT_TRUE(PumpUntil([&] { return !server.Requests().empty(); }));
    } // the window goes away here
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(port.Calls().empty());
    EXPECT_TRUE(updaterStarts.empty());
}

// The demo portal's way of serving: nginx, the first name missing, GBK text.
TEST(AdLoadNginx, ARealServerGivesBannersAndFiles) {
    if (FindProgram("nginx").empty()) GTEST_SKIP() << "nginx is not installed";
    TempDir root;
    ::mkdir((root / "config").c_str(), 0755);
    ::mkdir((root / "ads").c_str(), 0755);
    NginxPeer nginx(root.Path());
    ASSERT_TRUE(nginx.Running());
    WriteFile(root / "config/mvconfig.txt",
              Utf8ToGbk("1.2.11\r\n\r\n"
                        "i000000001铃声clickurl=" +
                        nginx.Url("/ring") +
                        "\r\n"
                        "m00000000" +
                        nginx.Url("/ads/banner.gif") + "clickurl=" + nginx.Url("/") +
                        "\r\n"
                        "r00000000新游戏上架clickurl=" +
                        nginx.Url("/games") + "\r\n"));
    WriteFile(root / "ads/banner.gif", "GIF89a....");
    ::chmod(root.Path().c_str(), 0755);
    TempDir appDir;
    AdLoadSetup setup;
    setup.PortalHost = nginx.Url("").substr(7);
    setup.AppDir = appDir.Path();
    setup.StallSeconds = 5;
    std::atomic<bool> abort{false};
    // The text names 1.2.11 with an empty second line, so no updater start is due and none is
    // reported.
    const auto c = RunAdLoad(setup, abort);
    ASSERT_TRUE(c.Loaded);
    ASSERT_EQ(c.Banners.size(), 1u);
    EXPECT_EQ(c.Banners[0].Caption, "铃声");
    ASSERT_EQ(c.MainBanners.size(), 1u);
    EXPECT_EQ(ReadFile(c.MainBanners[0].File), "GIF89a....");
    EXPECT_EQ(c.PopupText, "新游戏上架");
    EXPECT_FALSE(c.UpdaterStarted);
}
