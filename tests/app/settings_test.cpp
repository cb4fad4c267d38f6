/*
 * Tests follow Settings through Config.ini. LoadSettings fills the fields from the file,
 * ApplySettings pushes them to the UI through a port and corrects some values in place, and
 * SaveSettings writes them back in GBK while keeping lines it does not own. RecordingPort records
 * each port call as text, so tests compare the exact order of UI calls. SplitDownloadPaths and
 * JoinDownloadPaths convert the bar-ended folder list held in DownloadPaths.
 */
#include "app/settings.h"
#include "platform/code_page.h"
#include "support/recording_port.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tumoli::app;
using tumoli::test::ReadFile;
using tumoli::test::RecordingPort;
using tumoli::test::TempDir;
using tumoli::test::WriteFile;
using Calls = std::vector<std::string>;

namespace {
// A Config.ini with every key LoadSettings reads, using CRLF line ends; it also serves as the
// original that a refused save must leave untouched.
const std::string kFullFile = "[General]\r\n"
                              "AutoUpdate=1\r\n"
                              "OfferedVersion=1.2.12\r\n"
                              "PortalHost=portal.example:8080\r\n"
                              "[Bluetooth]\r\n"
                              "Devlock=1\r\n"
                              "DevlockAddress=N73(00:1A:2B:3C:4D:5E)\r\n"
                              "AutoScan=1\r\n"
                              "AutoScanSec=10\r\n"
                              "DevPINCode=1234\r\n"
                              "DefaultAgent=1\r\n"
                              "[Download]\r\n"
                              "DefaultDownPath=/data/dl/\r\n"
                              "DownloadPaths=/a|/b|\r\n"
                              "DefaultDownFlag=1\r\n"
                              "DefaultTextType=1\r\n"
                              "[SystemSet]\r\n"
                              "AutoStart=0\r\n"
                              "SkinType=3\r\n";
}

// A Settings built without any file starts with DefaultDownFlag and AutoStart true, and everything
// else false or zero.
TEST(Settings, NoFileValues) {
    const Settings s;
    EXPECT_FALSE(s.AutoUpdate);
    EXPECT_FALSE(s.Devlock);
    EXPECT_FALSE(s.AutoScan);
    EXPECT_EQ(s.AutoScanSec, 0);
    EXPECT_FALSE(s.DefaultAgent);
    EXPECT_TRUE(s.DefaultDownFlag); // true without a file ...
    EXPECT_FALSE(s.DefaultTextType);
    EXPECT_TRUE(s.AutoStart);
    EXPECT_EQ(s.SkinType, 0);
}

// Loading a file that lacks every key resets the fields to their file defaults instead of keeping
// stale values: AutoScanSec 99 becomes 0 and "stale" becomes empty. AutoStart is the exception.
TEST(Settings, MissingKeysReadTheirDefaults) {
    TempDir dir;
    WriteFile(dir / "Config.ini", "[Other]\r\nx=1\r\n");
    Settings s;
    s.AutoScanSec = 99;
    s.DevlockAddress = "stale";
    ASSERT_TRUE(LoadSettings(dir / "Config.ini", s));
    EXPECT_FALSE(s.DefaultDownFlag); // ... but false when a file lacks the key
    EXPECT_EQ(s.AutoScanSec, 0);
    EXPECT_EQ(s.DevlockAddress, "");
    EXPECT_TRUE(s.AutoStart); // a missing key keeps the value in memory
}

TEST(Settings, EveryKeyIsRead) {
    TempDir dir;
    WriteFile(dir / "Config.ini", kFullFile);
    Settings s;
    ASSERT_TRUE(LoadSettings(dir / "Config.ini", s));
    EXPECT_TRUE(s.AutoUpdate);
    EXPECT_EQ(s.OfferedVersion, "1.2.12");
    EXPECT_EQ(s.PortalHost, "portal.example:8080");
    EXPECT_TRUE(s.Devlock);
    EXPECT_EQ(s.DevlockAddress, "N73(00:1A:2B:3C:4D:5E)");
    EXPECT_TRUE(s.AutoScan);
    EXPECT_EQ(s.AutoScanSec, 10);
    EXPECT_EQ(s.DevPINCode, "1234");
    EXPECT_TRUE(s.DefaultAgent);
    EXPECT_EQ(s.DefaultDownPath, "/data/dl/");
    EXPECT_EQ(s.DownloadPaths, "/a|/b|");
    EXPECT_TRUE(s.DefaultDownFlag);
    EXPECT_TRUE(s.DefaultTextType);
    // AutoStart is read back: a start the user turned off stays off.
    EXPECT_FALSE(s.AutoStart);
    // SkinType=3 in the file still reads as 0.
    EXPECT_EQ(s.SkinType, 0);
}

// A directory in place of Config.ini makes the read fail. LoadSettings returns false and changes
// nothing, yet ApplySettings still fills the empty DefaultDownPath with the app folder plus
// "downloads/".
TEST(Settings, UnreadableFileLeavesValuesAndApplyStillRuns) {
    TempDir dir;
    ::mkdir((dir / "Config.ini").c_str(), 0755);
    Settings s;
    s.AutoScanSec = 42;
    EXPECT_FALSE(LoadSettings(dir / "Config.ini", s));
    EXPECT_EQ(s.AutoScanSec, 42);
    RecordingPort port;
    ApplySettings(s, "/app/", port);
    EXPECT_EQ(s.DefaultDownPath, "/app/downloads/");
}

// Only text followed by a bar counts as a folder. A value with no bar gives no folders, and a lone
// bar gives one empty folder. Join puts a bar after every folder, which is the form Split reads.
TEST(Settings, DownloadPaths) {
    struct Case {
        const char* value;
        std::vector<std::string> folders;
    };
    const Case cases[] = {
        {"", {}},
        {"/a|/b|", {"/a", "/b"}},
        {"/a|/b", {"/a"}}, // text after the last bar is ignored
        {"/only", {}},
        {"|", {""}},
        {"/下载|/音乐|", {"/下载", "/音乐"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitDownloadPaths(c.value), c.folders) << c.value;
    EXPECT_EQ(JoinDownloadPaths({"/a", "/b"}), "/a|/b|");
    EXPECT_EQ(JoinDownloadPaths({}), "");
}

// With Devlock set, ApplySettings checks the lock box, sets its caption, shows the address in the
// label, makes the label visible and enables the box, in that order. Unlocked, it only unchecks
// the box. An empty download folder falls back to the app folder plus "downloads/"; a folder that
// is set stays.
TEST(Settings, ApplyLockAndFolderFallback) {
    Settings s;
    s.Devlock = true;
    s.DevlockAddress = "(00:1A:2B:3C:4D:5E)";
    RecordingPort port;
    ApplySettings(s, "/app/", port);
    EXPECT_EQ(port.Calls(), (Calls{"SetChecked(cb_lockDev,1)", "SetCaption(cb_lockDev,解锁手机)",
                                   "SetCaption(lb_lockDev,(00:1A:2B:3C:4D:5E))",
                                   "SetVisible(lb_lockDev,1)", "SetEnabled(cb_lockDev,1)"}));
    EXPECT_EQ(s.DefaultDownPath, "/app/downloads/");

    Settings unlocked;
    unlocked.DefaultDownPath = "/mine/";
    RecordingPort port2;
    ApplySettings(unlocked, "/app/", port2);
    EXPECT_EQ(port2.Calls(), Calls{"SetChecked(cb_lockDev,0)"});
    EXPECT_EQ(unlocked.DefaultDownPath, "/mine/");
}

// AutoScanSec is raised to at least 5, and the timer period is the seconds times 60000 ms: 2
// becomes 5 and gives 300000, while 30 gives 1800000. If the timer cannot be set, AutoScan is
// turned off and the seconds become 30. A period too large for the timer is treated the same way,
// without any SetTimer call being recorded.
TEST(Settings, ApplyAutoScan) {
    struct Case {
        bool autoScan;
        int32_t sec;
        bool timerFails;
        bool autoScanAfter;
        int32_t secAfter;
        const char* timerCall; // nullptr: the timer is not touched
    };
    const Case cases[] = {
        {true, 2, false, true, 5, "SetTimer(Timer1,300000,1)"},
        {true, 5, false, true, 5, "SetTimer(Timer1,300000,1)"},
        {true, 30, false, true, 30, "SetTimer(Timer1,1800000,1)"},
        {true, -4, false, true, 5, "SetTimer(Timer1,300000,1)"},
        {false, 2, false, false, 2, nullptr},
        {true, 10, true, false, 30, "SetTimer(Timer1,600000,1)"},
        // A period past what a timer holds counts as a failed timer.
        {true, 100000, false, false, 30, nullptr},
    };
    for (const auto& c : cases) {
        Settings s;
        s.AutoScan = c.autoScan;
        s.AutoScanSec = c.sec;
        RecordingPort port;
        port.failTimers = c.timerFails;
        ApplySettings(s, "/app/", port);
        EXPECT_EQ(s.AutoScan, c.autoScanAfter) << c.sec;
        EXPECT_EQ(s.AutoScanSec, c.secAfter) << c.sec;
        const auto calls = port.Calls();
        // rfind at position 0 only matches a line that starts with "SetTimer".
        const bool touched = std::any_of(calls.begin(), calls.end(), [](const std::string& l) {
            return l.rfind("SetTimer", 0) == 0;
        });
        EXPECT_EQ(touched, c.timerCall != nullptr) << c.sec;
        if (c.timerCall) {
            // The timer call is the last UI call ApplySettings makes.
            EXPECT_EQ(calls.back(), c.timerCall);
        }
    }
}

// With no file present, SaveSettings writes four sections and every key in a fixed order, with
// booleans as 0 or 1. DownloadPaths is built from the folders passed as the third argument, and
// the whole text is in GBK, as the non-ASCII path shows.
TEST(Settings, SaveFromScratchWritesSectionsAndKeysInOrder) {
    TempDir dir;
    Settings s;
    s.AutoScan = true;
    s.AutoScanSec = 5;
    s.DefaultDownPath = "/用户/dl/";
    ASSERT_TRUE(SaveSettings(dir / "Config.ini", s, {"/a", "/b"}));
    EXPECT_EQ(ReadFile(dir / "Config.ini"),
              tumoli::platform::Utf8ToGbk("[General]\r\n"
                                          "AutoUpdate=0\r\n"
                                          "OfferedVersion=\r\n"
                                          "PortalHost=\r\n"
                                          "[Bluetooth]\r\n"
                                          "Devlock=0\r\n"
                                          "DevlockAddress=\r\n"
                                          "AutoScan=1\r\n"
                                          "AutoScanSec=5\r\n"
                                          "DevPINCode=\r\n"
                                          "DefaultAgent=0\r\n"
                                          "[Download]\r\n"
                                          "DefaultDownPath=/用户/dl/\r\n"
                                          "DownloadPaths=/a|/b|\r\n"
                                          "DefaultDownFlag=1\r\n"
                                          "DefaultTextType=0\r\n"
                                          "[SystemSet]\r\n"
                                          "AutoStart=1\r\n"
                                          "SkinType=0\r\n"));
}

// Loading, applying and saving keeps a leading comment, unknown keys in known sections and whole
// unknown sections. The AutoScanSec that ApplySettings raised from 2 to 5 is what gets written,
// and the reloaded DefaultDownPath shows that the fallback folder was saved too.
TEST(Settings, RoundTripKeepsUnknownKeysAndSnapsAutoScan) {
    TempDir dir;
    const std::string path = dir / "Config.ini";
    WriteFile(path, "; mine\r\n[Bluetooth]\r\nAutoScan=1\r\nAutoScanSec=2\r\nExtra=keep\r\n"
                    "[Hand]\r\nmade=yes\r\n");
    Settings s;
    ASSERT_TRUE(LoadSettings(path, s));
    RecordingPort port;
    ApplySettings(s, "/app/", port);
    EXPECT_EQ(port.Calls().back(), "SetTimer(Timer1,300000,1)"); // every 5 minutes
    ASSERT_TRUE(SaveSettings(path, s, {}));
    const std::string after = ReadFile(path);
    EXPECT_NE(after.find("AutoScanSec=5\r\n"), std::string::npos);
    EXPECT_NE(after.find("Extra=keep\r\n"), std::string::npos);
    EXPECT_NE(after.find("[Hand]\r\nmade=yes\r\n"), std::string::npos);
    // rfind from position 0 checks that the file still begins with the comment.
    EXPECT_EQ(after.rfind("; mine\r\n", 0), 0u);
    Settings again;
    ASSERT_TRUE(LoadSettings(path, again));
    EXPECT_EQ(again.AutoScanSec, 5);
    EXPECT_EQ(again.DefaultDownPath, "/app/downloads/");
}

// With Config.ini read-only, the save returns false and the file stays byte for byte as it was.
TEST(Settings, AFailedSaveLeavesTheOldFile) {
    TempDir dir;
    const std::string path = dir / "Config.ini";
    WriteFile(path, kFullFile);
    ::chmod(path.c_str(), 0444);
    Settings s;
    EXPECT_FALSE(SaveSettings(path, s, {}));
    EXPECT_EQ(ReadFile(path), kFullFile);
}
