/*
 * Checks the ad rotation logic without any window. MergeRemoteConfig folds each loader run into an
 * AdState. StartTimersAfterRun picks which timer to enable after a run. RunTimer4 and
 * RunNewTaskBanner choose the next banner from a running count, and AdWindowTick moves and closes
 * the sliding ad. The state and the counters carry over between calls, so each test calls these in
 * order and checks what each call chose. A RecordingPort captures the timer calls, and a lambda
 * decides whether a file exists.
 */
#include "service/ad_rotation.h"
#include "support/recording_port.h"

#include <gtest/gtest.h>

using namespace tumoli::service;
using tumoli::port::FlashBanner;
using tumoli::port::RemoteConfig;
using tumoli::test::RecordingPort;

namespace {
// Builds one loader result with a single entry in each list; banner number 2 carries the caption,
// so the tests can check where a numbered banner lands.
RemoteConfig OneRun(bool loaded) {
    RemoteConfig c;
    c.Loaded = loaded;
    c.Banners = {{2, "排行", "http://l/2"}};
    c.MainBanners = {{"http://h/a.gif", "a.gif", "/ads/a.gif", "http://l/a"}};
    c.NewTaskBanners = {{"http://h/n.gif", "n.gif", "/ads/n.gif", "http://l/n"}};
    c.PopupText = "弹出";
    c.PopupLink = "http://l/p";
    c.PopupPending = true;
    return c;
}
} // namespace

TEST(AdRotation, EveryRunAppendsItsLists) {
    AdState state;
    MergeRemoteConfig(state, OneRun(false));
    MergeRemoteConfig(state, OneRun(true)); // the retry after a failed run adds again
    // Nothing removes duplicates or clears the lists: the two runs leave two entries in each list,
    // whatever Loaded says.
    EXPECT_EQ(state.MainBanners.size(), 2u);
    EXPECT_EQ(state.NewTaskBanners.size(), 2u);
    // Banner numbers count from one: number 2 fills index 1, and index 0 keeps an empty caption.
    EXPECT_EQ(state.Banners[1].Caption, "排行");
    EXPECT_EQ(state.Banners[1].Hint, "http://l/2");
    EXPECT_EQ(state.Banners[0].Caption, "");
    EXPECT_TRUE(state.PopupPending);
    EXPECT_EQ(state.PopupLink, "http://l/p");
}

TEST(AdRotation, AFinishedRunStartsItsTimers) {
    struct Case {
        bool loaded;
        bool updater;
        std::vector<std::string> calls;
    };
    // A loaded run enables Timer4 and a failed one enables Timer7; UpdaterStarted changes neither.
    const Case cases[] = {
        {true, false, {"EnableTimer(Timer4,1)"}},
        {false, false, {"EnableTimer(Timer7,1)"}},
        // The updater's notice leaves the program running: no Timer9.
        {true, true, {"EnableTimer(Timer4,1)"}},
    };
    for (const auto& c : cases) {
        // A fresh port for each case, so Calls() holds only that case's calls.
        RecordingPort port;
        RemoteConfig config;
        config.Loaded = c.loaded;
        config.UpdaterStarted = c.updater;
        StartTimersAfterRun(config, port);
        EXPECT_EQ(port.Calls(), c.calls);
    }
}

TEST(AdRotation, Timer4PlaysInTurnAndShowsThePopupOnItsThirdRun) {
    AdState state;
    auto exists = [](const std::string& f) { return f != "/ads/missing.gif"; };
    // The run counter advances even when the list is empty; this first run only hides the flash.
    auto step = RunTimer4(state, exists);
    EXPECT_TRUE(step.HideFlash); // nothing to play
    state.MainBanners = {{"", "a", "/ads/a.gif", ""},
                         {"", "b", "/ads/b.gif", ""},
                         {"", "m", "/ads/missing.gif", ""}};
    state.PopupPending = true;
    state.PopupText = "弹出";
    step = RunTimer4(state, exists); // run 2: entry 2 mod 3
    EXPECT_FALSE(step.HideFlash);
    // Entry 2 names a file the exists lambda rejects, so nothing plays, yet the flash stays shown.
    EXPECT_EQ(step.PlayFile, "");
    EXPECT_FALSE(step.ShowPopup);
    step = RunTimer4(state, exists); // run 3: entry 0, and the pop-up
    EXPECT_EQ(step.PlayFile, "/ads/a.gif");
    EXPECT_TRUE(step.ShowPopup);
    EXPECT_EQ(step.PopupText, "弹出");
    // Showing the pop-up clears PopupPending.
    EXPECT_FALSE(state.PopupPending);
    step = RunTimer4(state, exists); // run 4: entry 1
    EXPECT_EQ(step.PlayFile, "/ads/b.gif");
    EXPECT_FALSE(step.ShowPopup);

    // A pop-up that arrives after the third run waits for good.
    state.PopupPending = true;
    // The pop-up is tied to run 3 alone, so later runs never show it, even while PopupPending is
    // set.
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(RunTimer4(state, exists).ShowPopup);
}

TEST(AdRotation, TheNewTaskDialogPlaysItsBannersInTurn) {
    int counter = 0;
    const auto exists = [](const std::string& f) { return f != "/ads/gone.bmp"; };
    std::vector<FlashBanner> banners;
    // With no banners, the first tick asks for Image2 and still advances the counter to 1.
    EXPECT_TRUE(RunNewTaskBanner(counter, banners, exists).ShowImage2);
    banners = {{"", "a", "/ads/a.gif", "http://l/a"},
               {"", "g", "/ads/gone.bmp", "http://l/g"},
               {"", "c", "/ads/c.png", "http://l/c"}};
    // Tick 2 takes entry 2, tick 3 entry 0, tick 4 the missing entry 1.
    auto step = RunNewTaskBanner(counter, banners, exists);
    ASSERT_NE(step.Play, nullptr);
    EXPECT_EQ(step.Play->Link, "http://l/c");
    EXPECT_FALSE(step.ShowImage2);
    EXPECT_EQ(RunNewTaskBanner(counter, banners, exists).Play->File, "/ads/a.gif");
    step = RunNewTaskBanner(counter, banners, exists);
    EXPECT_EQ(step.Play, nullptr); // left as it is
    EXPECT_FALSE(step.ShowImage2);
    // Every tick bumps the caller's counter, including the one that found nothing to play.
    EXPECT_EQ(counter, 4);
}

TEST(AdRotation, TheAdSlidesUpThenClosesAfter101TicksAndTheCounterCarriesOver) {
    AdState state;
    int lifted = 0;
    // Over the first 100 ticks the ad rises by 31 six times, 186 in all, and never closes.
    for (int tick = 1; tick <= 100; ++tick) {
        const auto t = AdWindowTick(state);
        lifted += t.MoveUp;
        EXPECT_FALSE(t.Close) << tick;
    }
    EXPECT_EQ(lifted, 6 * 31);
    EXPECT_TRUE(AdWindowTick(state).Close); // the 101st
    // Closing resets AdTicks, so the next showing counts from zero again.
    EXPECT_EQ(state.AdTicks, 0);

    // Closed by the user after 8 ticks: the next showing goes on from 8 and
    // no longer rises.
    for (int i = 0; i < 8; ++i)
        AdWindowTick(state);
    // This is tick 9. The ad rises only on ticks 1 to 6, so a counter left at 8 moves nothing.
    EXPECT_EQ(AdWindowTick(state).MoveUp, 0);
    // After 4 ticks it would still have risen twice more.
    state.AdTicks = 4;
    // Ticks 5 and 6 still rise; tick 7 does not.
    EXPECT_EQ(AdWindowTick(state).MoveUp, 31);
    EXPECT_EQ(AdWindowTick(state).MoveUp, 31);
    EXPECT_EQ(AdWindowTick(state).MoveUp, 0);
}
