/*
 * Checks FileLists, which holds three lists of record lines (current, history and the recycle list
 * Huishou), and the free functions that search them. A line is found ignoring letter case, but an
 * exact match is preferred. Each removal or clear is mirrored on the port, whose recorded calls
 * the tests compare. Clearing the current or history list moves its lines to the end of the
 * recycle list.
 */
#include "records/file_lists.h"
#include "support/recording_port.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace tumoli::records;
using tumoli::test::RecordingPort;
using tumoli::test::TempDir;
using tumoli::test::WriteFile;
using Calls = std::vector<std::string>;

namespace {
// Builds a valid record line whose FileName comes from the path, so two lines whose paths differ
// only in case differ in two fields.
std::string Line(int state, const std::string& title, const std::string& path = "/x/f") {
    TFileInfo r;
    r.State = state;
    r.Title = title;
    r.FileName = FileNameOf(path);
    r.LocalPath = path;
    r.Checked = true;
    return FormatFileLine(r);
}
} // namespace

TEST(FileLists, ReplaceActsOnTheEqualLineBeforeOneEqualButForCase) {
    const std::string a = Line(0, "Song", "/m/Song.mp3"), b = Line(1, "Other");
    // Two files whose paths differ only in letter case are two records.
    const std::string twin = Line(0, "Song", "/m/song.mp3");
    TextList list = {b, a, twin, a};
    TFileInfo updated;
    ASSERT_EQ(ParseFileLine(twin, updated), LineParse::Ok);
    updated.State = 1;
    updated.SizeText = "3K";
    // The exact match at index 2 wins over the case-only match at index 1 before it.
    EXPECT_TRUE(ReplaceFileLine(list, updated, twin));
    EXPECT_EQ(list, (TextList{b, a, FormatFileLine(updated), a}));
    // Without an equal line, the first one equal but for case.
    list = {b, a, a};
    // No line equals the key exactly, so the first line equal ignoring case, index 1, is replaced
    // and the second copy of a stays.
    EXPECT_TRUE(ReplaceFileLine(list, updated, Line(0, "SONG", "/m/Song.mp3")));
    EXPECT_EQ(list, (TextList{b, FormatFileLine(updated), a}));
    EXPECT_FALSE(ReplaceFileLine(list, updated, Line(0, "missing")));
    EXPECT_EQ(list.size(), 3u);
}

TEST(FileLists, RemoveDeletesFirstLineAndItsRow) {
    FileLists lists;
    RecordingPort port;
    const std::string a = Line(1, "a"), b = Line(1, "b");
    lists.CurrentList = {a, b, b};
    lists.HistoryList = {b, a};
    lists.HuishouList = {a};
    // Removal matches ignoring case and takes only the first match, here index 1, and reports that
    // row to the port.
    EXPECT_TRUE(lists.RemoveCurrentLine(Line(1, "B"), port));
    EXPECT_EQ(lists.CurrentList, (TextList{a, b}));
    EXPECT_TRUE(lists.RemoveHistoryLine(a, port));
    EXPECT_TRUE(lists.RemoveHuishouLine(a, port));
    // A line that is not found gives false and makes no port call, so the recorded calls hold only
    // the three removals.
    EXPECT_FALSE(lists.RemoveHuishouLine(a, port));
    EXPECT_FALSE(lists.RemoveCurrentLine("nothing", port));
    EXPECT_EQ(port.Calls(),
              (Calls{"DeleteCurrentRow(1)", "DeleteHistoryRow(1)", "DeleteHuishouRow(0)"}));
}

TEST(FileLists, ClearMovesRecordsToTheRecycleList) {
    FileLists lists;
    RecordingPort port;
    const std::string damaged = "0\tnot-a-number\tx";
    lists.CurrentList = {Line(1, "a"), damaged};
    lists.HistoryList = {Line(2, "h")};
    lists.HuishouList = {Line(5, "old")};
    lists.ClearCurrentList(port);
    lists.ClearHistoryList(port);
    EXPECT_TRUE(lists.CurrentList.empty());
    EXPECT_TRUE(lists.HistoryList.empty());
    // Order kept; a damaged line is moved as it stands, not lost.
    EXPECT_EQ(lists.HuishouList, (TextList{Line(5, "old"), Line(1, "a"), damaged, Line(2, "h")}));
    lists.ClearHuishouList(port);
    EXPECT_TRUE(lists.HuishouList.empty());
    // Each clear empties its view and resets its header to the caption without a count.
    EXPECT_EQ(port.Calls(), (Calls{"ClearView(Current)", "SetCaption(btn_current,待发送  ::)",
                                   "ClearView(History)", "SetCaption(btn_history,已发送  ::)",
                                   "ClearView(Huishou)", "SetCaption(btn_huishou,回收站  ::)"}));
}

TEST(FileLists, AddOperationsAppend) {
    TempDir dir;
    WriteFile(dir / "a.jpg", "xyz");
    FileLists lists;
    EXPECT_TRUE(lists.AddLocalFile(dir / "a.jpg", fsToSend));
    lists.AddHistoryLine("h1");
    lists.AddHuishouLine("r1");
    ASSERT_EQ(lists.CurrentList.size(), 1u);
    TFileInfo r;
    ASSERT_EQ(ParseFileLine(lists.CurrentList[0], r), LineParse::Ok);
    EXPECT_EQ(r.LocalPath, dir / "a.jpg");
    EXPECT_EQ(r.SizeText, "3B");
    EXPECT_EQ(lists.HistoryList, TextList{"h1"});
    EXPECT_EQ(lists.HuishouList, TextList{"r1"});
}

TEST(FileLists, HasSendableFile) {
    TempDir dir;
    WriteFile(dir / "here", "x");
    struct Case {
        TextList list;
        bool sendable;
    };
    // A line counts only when it parses, its state is 1, 2 or 3 and its local file exists. States
    // 0, 4 and 6, a missing file and a damaged line do not count.
    const Case cases[] = {
        {{}, false},
        {{Line(1, "t", dir / "here")}, true},
        {{Line(2, "t", dir / "here")}, true},
        {{Line(3, "t", dir / "here")}, true},
        {{Line(0, "t", dir / "here"), Line(4, "t", dir / "here"), Line(6, "t", dir / "here")},
         false},
        {{Line(1, "t", dir / "gone")}, false},
        {{"damaged", Line(1, "t", dir / "gone"), Line(1, "t", dir / "here")}, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(HasSendableFile(cases[i].list), cases[i].sendable) << "case " << i;
}
