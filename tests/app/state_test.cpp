/*
 * Tests cover LoadState and SaveState, which read and write the ParaFile folder under the app
 * folder: Config.ini through the settings code, plus BtDevList.btd, Current.btd, History.btd and
 * Huishou.btd. LoadState reports whether config was found and calls a callback when it was not. It
 * applies settings, refreshes the view of each list it loaded, and sets aside list files it cannot
 * read whole. SaveState creates missing folders and writes the lists even when Config.ini cannot
 * be written.
 */
#include "app/state.h"
#include "platform/code_page.h"
#include "platform/file_io.h"
#include "records/locks.h"
#include "support/recording_port.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tumoli::app;
using tumoli::records::FileLists;
using tumoli::records::TextList;
using tumoli::test::ReadFile;
using tumoli::test::RecordingPort;
using tumoli::test::TempDir;
using tumoli::test::WriteFile;
using Calls = std::vector<std::string>;

// Without ParaFile, LoadState reports no config, calls the callback once and touches no UI.
// Settings stay as built, so DefaultDownPath is still empty.
TEST(State, FirstStartWithoutParaFile) {
    TempDir dir;
    Settings s;
    FileLists lists;
    RecordingPort port;
    int registered = 0;
    const auto report = LoadState(dir.Path(), s, lists, port, [&] { ++registered; });
    EXPECT_FALSE(report.ConfigFound);
    EXPECT_EQ(registered, 1);
    EXPECT_TRUE(port.Calls().empty()); // no settings applied, no list loaded
    EXPECT_TRUE(s.DefaultDownFlag);
    EXPECT_EQ(s.DefaultDownPath, "");
    EXPECT_TRUE(lists.CurrentList.empty());

    // Shutdown makes ParaFile and writes all five files.
    port.folders = {"/x"};
    ASSERT_TRUE(SaveState(dir.Path(), s, lists, port));
    for (const char* f :
         {"Config.ini", "BtDevList.btd", "Current.btd", "History.btd", "Huishou.btd"})
        EXPECT_TRUE(tumoli::platform::FileExists(dir / "ParaFile/" + f)) << f;
    EXPECT_NE(ReadFile(dir / "ParaFile/Config.ini").find("DownloadPaths=/x|\r\n"),
              std::string::npos);
}

// With config found, the callback is not called. ApplySettings runs first, which gives the
// unchecked lock box, then the views of the lists that exist refresh in the order dev, current,
// huishou. The empty DefaultDownPath is filled from the app folder, and Current.btd is read from
// GBK into UTF-8.
TEST(State, LoadsListsInOrderAndRebuildsTheirViews) {
    TempDir dir;
    ::mkdir((dir / "ParaFile").c_str(), 0755);
    WriteFile(dir / "ParaFile/Config.ini", "[Download]\r\nDefaultDownFlag=0\r\n");
    WriteFile(dir / "ParaFile/Current.btd", tumoli::platform::Utf8ToGbk("a\r\n铃声\r\n"));
    WriteFile(dir / "ParaFile/Huishou.btd", "r\r\n");
    WriteFile(dir / "ParaFile/BtDevList.btd", "0(00:1A:2B:3C:4D:5E)N73\r\n");
    Settings s;
    FileLists lists;
    RecordingPort port;
    int registered = 0;
    const auto report = LoadState(dir.Path(), s, lists, port, [&] { ++registered; });
    EXPECT_TRUE(report.ConfigFound);
    EXPECT_EQ(registered, 0);
    EXPECT_FALSE(s.DefaultDownFlag);
    EXPECT_EQ(s.DefaultDownPath, dir / "downloads/");
    EXPECT_EQ(lists.CurrentList, (TextList{"a", "铃声"}));
    EXPECT_EQ(lists.HuishouList, TextList{"r"});
    EXPECT_TRUE(lists.HistoryList.empty());
    // History.btd is missing: its view is not rebuilt.
    EXPECT_EQ(port.Calls(), (Calls{"SetChecked(cb_lockDev,0)", "RefreshDevView",
                                   "RefreshCurrentView", "RefreshHuishouView"}));
}

// A directory named History.btd cannot be read. LoadState renames it with an ".unreadable" suffix,
// lists it in SetAside and leaves that list empty, while the other files still load.
TEST(State, UnreadableListFileIsKeptAsideAndStartGoesOn) {
    TempDir dir;
    ::mkdir((dir / "ParaFile").c_str(), 0755);
    ::mkdir((dir / "ParaFile/History.btd").c_str(), 0755);
    WriteFile(dir / "ParaFile/Huishou.btd", "r\r\n");
    Settings s;
    FileLists lists;
    RecordingPort port;
    // No Config.ini exists here, so the callback is due; a null callback is tolerated.
    const auto report = LoadState(dir.Path(), s, lists, port, nullptr);
    EXPECT_EQ(report.SetAside, Calls{dir / "ParaFile/History.btd.unreadable"});
    EXPECT_TRUE(lists.HistoryList.empty());
    EXPECT_EQ(lists.HuishouList, TextList{"r"});
    // Saving afterwards does not touch what was set aside.
    ASSERT_TRUE(SaveState(dir.Path(), s, lists, port));
    EXPECT_TRUE(tumoli::platform::DirectoryExists(dir / "ParaFile/History.btd.unreadable"));
}

// Reading stops at a zero byte, but what stood after it is never lost: the
// file is kept aside before the next save writes the lines that were read.
TEST(State, AListFileWithAZeroByteIsKeptAsideBeforeTheNextSave) {
    TempDir dir;
    ::mkdir((dir / "ParaFile").c_str(), 0755);
    // The explicit length 32 keeps the zero byte and everything after it in the string: 7 + 3 + 1
    // + 5 + 16 bytes.
    const std::string raw = std::string("first\r\nsec\0ond\r\nafter the zero\r\n", 32);
    WriteFile(dir / "ParaFile/Current.btd", raw);
    // An older .damaged file already exists, so History's copy gets ".2" rather than replacing it.
    WriteFile(dir / "ParaFile/History.btd.damaged", "an older one");
    Settings s;
    FileLists lists;
    RecordingPort port;
    WriteFile(dir / "ParaFile/History.btd", std::string("h\0", 2));
    const auto report = LoadState(dir.Path(), s, lists, port, nullptr);
    EXPECT_EQ(lists.CurrentList, (TextList{"first", "sec"}));
    EXPECT_EQ(lists.HistoryList, TextList{"h"});
    EXPECT_EQ(report.SetAside, (Calls{dir / "ParaFile/Current.btd.damaged",
                                      dir / "ParaFile/History.btd.damaged.2"}));
    // The loaded lists still get their rows.
    EXPECT_EQ(port.Calls(), (Calls{"RefreshCurrentView", "RefreshHistoryView"}));
    lists.CurrentList.push_back("new");
    ASSERT_TRUE(SaveState(dir.Path(), s, lists, port));
    // The save writes only the lines read before the zero plus the new one, while the raw original
    // survives in the .damaged copy.
    EXPECT_EQ(ReadFile(dir / "ParaFile/Current.btd"), "first\r\nsec\r\nnew\r\n");
    EXPECT_EQ(ReadFile(dir / "ParaFile/Current.btd.damaged"), raw);
    EXPECT_EQ(ReadFile(dir / "ParaFile/History.btd.damaged"), "an older one");
    EXPECT_EQ(ReadFile(dir / "ParaFile/History.btd.damaged.2"), std::string("h\0", 2));
}

// A read-only Config.ini makes SaveState return false, yet each list file is still written; an
// empty list becomes an empty file.
TEST(State, ListsAreSavedEvenWhenConfigCannotBe) {
    TempDir dir;
    ::mkdir((dir / "ParaFile").c_str(), 0755);
    WriteFile(dir / "ParaFile/Config.ini", "[General]\r\nAutoUpdate=1\r\n");
    ::chmod((dir / "ParaFile/Config.ini").c_str(), 0444);
    Settings s;
    FileLists lists;
    lists.CurrentList = {"c1"};
    lists.HistoryList = {"h1", "h2"};
    RecordingPort port;
    EXPECT_FALSE(SaveState(dir.Path(), s, lists, port));
    EXPECT_EQ(ReadFile(dir / "ParaFile/Config.ini"), "[General]\r\nAutoUpdate=1\r\n");
    EXPECT_EQ(ReadFile(dir / "ParaFile/Current.btd"), "c1\r\n");
    EXPECT_EQ(ReadFile(dir / "ParaFile/History.btd"), "h1\r\nh2\r\n");
    EXPECT_EQ(ReadFile(dir / "ParaFile/Huishou.btd"), "");
}

TEST(State, SaveCreatesMissingParents) {
    TempDir dir;
    Settings s;
    FileLists lists;
    RecordingPort port;
    // The folder passed need not exist; SaveState creates each missing parent.
    ASSERT_TRUE(SaveState(dir / "deep/er/", s, lists, port));
    EXPECT_TRUE(tumoli::platform::FileExists(dir / "deep/er/ParaFile/Config.ini"));
}

// A record still downloading when the last run ended (a crash, or an exit
// while tasks ran) has no task now: it is loaded as failed, the only thing
// true of it, and everything else of it stays.
TEST(State, ADownloadThatNoTaskRunsForAnyMoreLoadsAsFailed) {
    using namespace tumoli::records;
    TempDir dir;
    ::mkdir((dir / "ParaFile").c_str(), 0755);
    // After loading, only the State of a line saved as fsDownloading turns into fsDownloadFailed.
    // Lines in other states and lines that do not parse are kept as they were, and the History
    // list is not changed.
    const std::string running =
        NewTaskLine("歌", "/d/a.mp3", fsDownloading, "http://h/a.mp3", "", "905.2K", "");
    const std::string ready = NewTaskLine("b", "/d/b.mp3", fsToSend, "http://h/b", "", "1K", "");
    WriteFile(dir / "ParaFile/Current.btd",
              tumoli::platform::Utf8ToGbk(running + "\r\n" + ready + "\r\ndamaged\r\n"));
    WriteFile(dir / "ParaFile/History.btd", tumoli::platform::Utf8ToGbk(running + "\r\n"));
    Settings s;
    FileLists lists;
    RecordingPort port;
    LoadState(dir.Path(), s, lists, port, {});
    ASSERT_EQ(lists.CurrentList.size(), 3u);
    TFileInfo r;
    ASSERT_EQ(ParseFileLine(lists.CurrentList[0], r), LineParse::Ok);
    EXPECT_EQ(r.State, fsDownloadFailed);
    r.State = fsDownloading;
    // Putting the state back and formatting again gives the original line, which shows that no
    // other field changed.
    EXPECT_EQ(FormatFileLine(r), running); // only the state changed
    EXPECT_EQ(lists.CurrentList[1], ready);
    EXPECT_EQ(lists.CurrentList[2], "damaged");
    EXPECT_EQ(lists.HistoryList, TextList{running});
}
