/*
 * Checks the action layer over the current, sent (History) and recycle-bin (Huishou) lists.
 * EnableActions decides which menu entries are on for a list, trigger and row. DeleteLines,
 * ClearList, MoveToCurrent and Redownload move record lines between the lists. AddLocalFiles
 * filters the paths it is given, and DecideOpenFile sorts files before they are opened. Records
 * are built as formatted lines by Line and read back by Titles, so each assertion compares order
 * and state together.
 */
#include "app/file_actions.h"
#include "app/open_file.h"
#include "records/locks.h"
#include "support/recording_port.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>

using namespace tumoli;
using namespace tumoli::app;
using namespace tumoli::test;
using records::FileLists;
using records::TFileInfo;

namespace {

namespace fs = std::filesystem;

// The title doubles as the file name, and the default local path names a file that does not exist.
std::string Line(int state, const std::string& title, const std::string& downUrl = "",
                 const std::string& localPath = "/nowhere/x", const std::string& infoUrl = "") {
    TFileInfo r;
    r.State = state;
    r.Title = title;
    r.FileName = title;
    r.LocalPath = localPath;
    r.DownUrl = downUrl;
    r.InfoUrl = infoUrl;
    return records::FormatFileLine(r);
}

// Gives "Title:State" per line, e.g. "ready:1", so one vector comparison checks order, titles and
// states.
std::vector<std::string> Titles(const records::TextList& list) {
    std::vector<std::string> t;
    for (const auto& l : list) {
        TFileInfo r;
        records::ParseFileLine(l, r);
        t.push_back(r.Title + ":" + std::to_string(r.State));
    }
    return t;
}

TEST(FileActions, EnablingTableOfTheThreeLists) {
    using V = FileView;
    using T = MenuTrigger;
    struct Case {
        V list;
        T trigger;
        const char* downUrl; // nullptr: no row
        const char* infoUrl;
        // Whether the list holds any rows at all; only the History press case without rows expects
        // ClearList off.
        bool hasRows;
        // Redownload depends on list and trigger together: an ftp address enables it from the
        // Current popup but not from a Current press or the History popup.
        bool openInfo, redownload, moveToCurrent, clear;
    } const cases[] = {
        {V::Current, T::Popup, "http://a/b.jar", "", true, false, true, false, true},
        {V::Current, T::Popup, "ftp://a/b.jar", "http://i", true, true, true, false, true},
        {V::Current, T::Popup, "HTTP://A/b.jar", "", true, false, true, false, true},
        {V::Current, T::Popup, " http://a/b", "", true, false, false, false, true},
        {V::Current, T::Press, "ftp://a/b.jar", "", true, false, false, false, true},
        {V::Current, T::Press, "see http://a/b", "", true, false, true, false, true},
        {V::History, T::Popup, "ftp://a/b.jar", "", true, false, false, true, true},
        {V::History, T::Popup, "HTTP://a/b.jar", "", true, false, true, true, true},
        {V::History, T::Press, "http://a/b.jar", "", true, false, true, true, true},
        {V::Huishou, T::Popup, "  http://a/b  ", "", true, false, true, true, true},
        {V::Huishou, T::Popup, "HTTP://a/b", "", true, false, false, true, true},
        {V::Current, T::Popup, nullptr, "", true, false, false, false, true},
        {V::History, T::Press, nullptr, "", false, false, false, false, false},
        {V::Huishou, T::Popup, nullptr, "", true, false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.list)) + " " +
                     (c.downUrl ? c.downUrl : "(no row)"));
        TFileInfo row;
        if (c.downUrl) row.DownUrl = c.downUrl;
        row.InfoUrl = c.infoUrl;
        // A null row stands for a click on empty space. The row-bound actions (delete, properties,
        // open file, open folder) are expected on exactly when a row is given.
        const auto s = EnableActions(c.list, c.trigger, c.downUrl ? &row : nullptr, c.hasRows);
        const bool withRow = c.downUrl != nullptr;
        // Adding a file and starting a new download stay available in every case.
        EXPECT_TRUE(s.AddFile && s.NewDown);
        EXPECT_EQ(s.OpenInfo, c.openInfo);
        EXPECT_EQ(s.Redownload, c.redownload);
        EXPECT_EQ(s.MoveToCurrent, c.moveToCurrent);
        EXPECT_EQ(s.ClearList, c.clear);
        EXPECT_EQ(s.DelFile, withRow);
        EXPECT_EQ(s.OpenProp, withRow);
        EXPECT_EQ(s.OpenFile, withRow);
        EXPECT_EQ(s.OpenFolder, withRow);
    }
    // A damaged row can only go.
    ActionStates damaged;
    // A row that cannot be parsed may only be deleted or cleared with its list.
    damaged.DelFile = damaged.ClearList = true;
    EXPECT_EQ(EnableActionsForDamagedRow(), damaged);
    // The current list's popup has nine entries; the sent list's sixth entry (index 5) is the
    // move-back one.
    EXPECT_EQ(PopupEntries(FileView::Current).size(), 9u);
    EXPECT_EQ(PopupEntries(FileView::History)[5], "移动到待发送");
}

TEST(FileActions, DeleteSkipsDownloadingRowsWhileClearMovesThem) {
    TempDir dir;
    const std::string file = dir / "kept.mp3";
    WriteFile(file, "bytes");
    FileLists lists;
    RecordingPort port;
    const std::string loading = Line(0, "loading"), ready = Line(1, "ready", "", file);
    lists.CurrentList = {loading, ready};
    // The third line is held by no list, so deleting it must not add it to the bin.
    DeleteLines(FileView::Current, {loading, ready, Line(1, "gone")}, lists, port);
    // The state-0 (downloading) row survives the delete while the ready row goes to the bin.
    EXPECT_EQ(Titles(lists.CurrentList), (std::vector<std::string>{"loading:0"}));
    // The line no list held is not appended.
    EXPECT_EQ(Titles(lists.HuishouList), (std::vector<std::string>{"ready:1"}));
    // Clearing takes every row, the downloading one included, and appends it after what the bin
    // already holds.
    ClearList(FileView::Current, lists, port);
    EXPECT_TRUE(lists.CurrentList.empty());
    EXPECT_EQ(Titles(lists.HuishouList), (std::vector<std::string>{"ready:1", "loading:0"}));
    // Deleting in the recycle bin is for good; the file on disk stays.
    DeleteLines(FileView::Huishou, {ready}, lists, port);
    EXPECT_EQ(Titles(lists.HuishouList), (std::vector<std::string>{"loading:0"}));
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(ClearQuestion(FileView::Huishou), "确认要清空文件列表么？不可恢复");
    EXPECT_EQ(ClearQuestion(FileView::History), "确认要清空文件列表么？");
    // The sent list deletes to the bin.
    lists.HistoryList = {Line(2, "sent")};
    // The selected line differs from the held one only in letter case, yet the held line is
    // removed and the selected text is what lands in the bin.
    DeleteLines(FileView::History, {Line(2, "SENT")}, lists, port);
    EXPECT_TRUE(lists.HistoryList.empty());
    EXPECT_EQ(Titles(lists.HuishouList).back(), "SENT:2");
}

TEST(FileActions, MoveBackResetsSentStatesButMissingStaysMissing) {
    FileLists lists;
    RecordingPort port;
    lists.HistoryList = {Line(2, "a"), Line(6, "b"), Line(3, "c")};
    const records::TextList selected = lists.HistoryList;
    MoveToCurrent(FileView::History, selected, lists, port);
    EXPECT_TRUE(lists.HistoryList.empty());
    // States 2 and 3 come back as 1, while 6 (missing) is kept as 6.
    EXPECT_EQ(Titles(lists.CurrentList), (std::vector<std::string>{"a:1", "b:6", "c:1"}));
    // A line another thread moved meanwhile is not doubled.
    lists.HuishouList = {Line(2, "d")};
    // The same line is selected twice but held once, so the current list grows by one, from 3 to
    // 4.
    MoveToCurrent(FileView::Huishou, {Line(2, "d"), Line(2, "d")}, lists, port);
    EXPECT_EQ(lists.CurrentList.size(), 4u);
}

TEST(FileActions, RedownloadOnlyForHttpAndNotWhileItsTaskRuns) {
    FileLists lists;
    RecordingPort port;
    download::TaskRegistry tasks;
    const std::string sent = Line(2, "song", " http://h/song.mp3 ", "/dl/song.mp3");
    const std::string ftp = Line(1, "f", "ftp://h/f.jar");
    lists.HistoryList = {sent};
    lists.CurrentList = {ftp};
    // An ftp address gives no order, and the list is left exactly as it was.
    EXPECT_FALSE(Redownload(FileView::Current, ftp, lists, tasks, port));
    EXPECT_EQ(lists.CurrentList, (records::TextList{ftp}));

    const auto order = Redownload(FileView::History, sent, lists, tasks, port);
    ASSERT_TRUE(order);
    // The blanks around the address are trimmed. The folder is the local path's directory with its
    // final "/", and the file name comes from the title.
    EXPECT_EQ(order->URL, "http://h/song.mp3");
    EXPECT_EQ(order->Folder, "/dl/");
    EXPECT_EQ(order->FileName, "song");
    EXPECT_TRUE(lists.HistoryList.empty());
    // The record leaves the sent list and is appended to the current list with state 0.
    EXPECT_EQ(Titles(lists.CurrentList), (std::vector<std::string>{"f:1", "song:0"}));
    EXPECT_EQ(order->RecordLine, lists.CurrentList.back());

    // Its task runs: a second press does nothing.
    std::promise<void> release;
    // The task blocks on the shared future, so it stays running until release is set.
    auto released = release.get_future().share();
    auto task = tasks.Start([released](download::TaskControl&) { released.wait(); });
    ASSERT_TRUE(task);
    {
        // The task's record line is written under TaskLock, the lock that guards that field.
        std::lock_guard lock(records::TaskLock());
        task->RecordLine = order->RecordLine;
    }
    EXPECT_FALSE(Redownload(FileView::Current, order->RecordLine, lists, tasks, port));
    // Releasing lets the blocked task return, so it does not outlive the test.
    release.set_value();
}

TEST(FileActions, AddedFilesMustExistAndFitALine) {
    TempDir dir;
    // Names holding a TAB, line feed or carriage return would break a one-line record, so they are
    // refused.
    const std::vector<std::string> names{"ok.jar", "tab\there.jar", "line\nbreak.jar",
                                         "cr\rhere.jar"};
    std::vector<std::string> paths;
    for (const auto& n : names) {
        WriteFile(dir / n, "x");
        paths.push_back(dir / n);
    }
    paths.push_back(dir / "missing.jar");
    paths.push_back(dir.Path()); // a folder
    FileLists lists;
    // Of six paths only ok.jar counts: the three odd names, the missing file and the folder are
    // all skipped.
    EXPECT_EQ(AddLocalFiles(paths, lists), 1u);
    EXPECT_EQ(Titles(lists.CurrentList), (std::vector<std::string>{"ok.jar:1"}));
    TFileInfo r;
    records::ParseFileLine(lists.CurrentList[0], r);
    // Clears the Checked flag by hand so CheckAllCurrent has something to set again.
    r.Checked = false;
    lists.CurrentList[0] = records::FormatFileLine(r);
    CheckAllCurrent(lists);
    records::ParseFileLine(lists.CurrentList[0], r);
    EXPECT_TRUE(r.Checked);
}

TEST(OpenFile, ProgramsAskFirstAndMissingFilesDoNothing) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* bytes;
        mode_t mode;
        OpenDecision expected;
    } const cases[] = {
        {"song.mp3", "ID3", 0644, OpenDecision::Open},
        {"pic.JPG", "\xff\xd8", 0644, OpenDecision::Open},
        {"tool",
         "\x7f"
         "ELF....",
         0644, OpenDecision::AskFirst},
        {"script.txt", "#!/bin/sh\n", 0644, OpenDecision::AskFirst},
        {"plain", "data", 0755, OpenDecision::AskFirst},
        {"app.desktop", "[Desktop Entry]", 0644, OpenDecision::AskFirst},
        {"game.JAR", "PK", 0644, OpenDecision::AskFirst},
        {"setup.exe", "MZ", 0644, OpenDecision::AskFirst},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        WriteFile(path, c.bytes);
        ::chmod(path.c_str(), c.mode);
        // Media open at once. ELF or "#!" contents, an execute bit, or a .desktop, .JAR or .exe
        // name (matched in any case) ask first.
        EXPECT_EQ(DecideOpenFile(path), c.expected);
    }
    EXPECT_EQ(DecideOpenFile(dir / "missing.mp3"), OpenDecision::Nothing);
    EXPECT_EQ(DecideOpenFile(dir.Path()), OpenDecision::Nothing);
    // For a missing file whose folder exists, that folder is still offered, without its final "/".
    // When the folder is missing too, nothing is offered.
    EXPECT_EQ(FolderToOpen(dir / "missing.mp3"), dir.Path().substr(0, dir.Path().size() - 1));
    EXPECT_FALSE(FolderToOpen(dir / "no/such.mp3"));
}

} // namespace
