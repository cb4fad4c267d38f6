// Text notes: file names, the plain and vNote forms (ASCII, Chinese,
// several lines), a name still in use, and a note that cannot be written.

#include "download/task_fixture.h"
#include "download/tasks/text_note.h"
#include "platform/code_page.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tumoli;
using namespace tumoli::download;
using test::ReadFile;

// A name keeps a ".txt" ending in any letter case, otherwise the plain form gets ".txt" and the
// vNote form gets ".vnt" appended, even after ".txt". An empty name becomes "Note".
TEST(TextNote, FileNames) {
    const std::time_t t = std::time(nullptr);
    EXPECT_EQ(NoteFileName(true, "abc.txt", t), "abc.txt");
    EXPECT_EQ(NoteFileName(true, "abc", t), "abc.txt");
    EXPECT_EQ(NoteFileName(true, "", t), "Note.txt");
    EXPECT_EQ(NoteFileName(false, "", t), "Note.vnt");
    EXPECT_EQ(NoteFileName(false, "abc.txt", t), "abc.txt.vnt");
    EXPECT_EQ(NoteFileName(true, "ABC.TXT", t), "ABC.TXT");
    EXPECT_EQ(NoteFileName(true, "笔记", t), "笔记.txt");
    // Never outside the notes folder.
    for (const char* bad : {"../x", "a/b", "a\nb"})
        EXPECT_EQ(NoteFileName(true, bad, t).size(), 12u) << bad; // "HH-MM-SS.txt"
    // An overlong name falls back to the same 12-character time name as a name holding a path
    // separator or a line break.
    EXPECT_EQ(NoteFileName(false, std::string(300, 'n'), t).size(), 12u);
}

// VNoteBodyLine keeps printable ASCII as a plain "BODY:" line. Any other byte, including CR, LF
// and tab, switches the whole body to quoted-printable, where every byte becomes "=XX", letters
// too. For example, "中a" gives E4 B8 AD for the character, then 61 for "a".
TEST(TextNote, VNoteForms) {
    struct Case {
        const char* text;
        const char* body;
    };
    const Case cases[] = {
        {"Hi", "BODY:Hi"},
        {"中a", "BODY;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E4=B8=AD=61"},
        {"a\r\nb", "BODY;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=61=0D=0A=62"},
        {"a\nb", "BODY;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=61=0A=62"},
        {"tab\there", "BODY;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=74=61=62=09=68=65=72=65"},
        {"", "BODY:"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VNoteBodyLine(c.text), c.body) << c.text;

    // NoteFileBytes puts the body line between the BEGIN and VERSION lines and the END line, with
    // every line ending in CRLF.
    EXPECT_EQ(NoteFileBytes(false, "Hi"), "BEGIN:VNOTE\r\nVERSION:1.1\r\nBODY:Hi\r\nEND:VNOTE\r\n");
    // Three groups for each Chinese character, every line of the object whole.
    const std::string chinese = NoteFileBytes(false, "你好\r\n世界");
    EXPECT_EQ(chinese, "BEGIN:VNOTE\r\nVERSION:1.1\r\n"
                       "BODY;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:"
                       "=E4=BD=A0=E5=A5=BD=0D=0A=E4=B8=96=E7=95=8C\r\nEND:VNOTE\r\n");
    // A character the code page lacks becomes "?", as in the plain form.
    EXPECT_EQ(VNoteBodyLine("😀"), "BODY;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=F0=9F=98=80");
    EXPECT_EQ(NoteFileBytes(false, "😀"), "BEGIN:VNOTE\r\nVERSION:1.1\r\nBODY:?\r\nEND:VNOTE\r\n");
    EXPECT_EQ(NoteFileBytes(true, "你好\r\n世界😀"), platform::Utf8ToGbk("你好\r\n世界") + "?\r\n");
}

namespace {

// The reference members bind to members of w_, so they must stay declared after w_; members are
// initialised in declaration order.
class NoteTest : public ::testing::Test {
protected:
    test::TaskWorld w_;
    test::TempDir& dir_ = w_.dir;
    test::RecordingPort& port_ = w_.port;
    records::FileLists& lists_ = w_.lists;
    TaskEnvironment& env_ = w_.env;
    records::TFileInfo Line(size_t i) { return w_.Record(i); }
};

} // namespace

// Each note goes into TmpFile under the world's directory and is listed in state fsToSend. Each
// addition refreshes the current view once.
TEST_F(NoteTest, NotesAreListedReadyToSend) {
    ASSERT_TRUE(AddTextNote(env_, true, "", "Hello 你好"));
    ASSERT_TRUE(AddTextNote(env_, false, "memo", "Hi"));
    ASSERT_EQ(lists_.CurrentList.size(), 2u);
    EXPECT_EQ(Line(0).LocalPath, dir_ / "TmpFile/Note.txt");
    EXPECT_EQ(Line(0).State, records::fsToSend);
    EXPECT_EQ(ReadFile(dir_ / "TmpFile/Note.txt"), platform::Utf8ToGbk("Hello 你好") + "\r\n");
    EXPECT_EQ(Line(1).LocalPath, dir_ / "TmpFile/memo.vnt");
    EXPECT_EQ(ReadFile(dir_ / "TmpFile/memo.vnt"),
              "BEGIN:VNOTE\r\nVERSION:1.1\r\nBODY:Hi\r\nEND:VNOTE\r\n");
    EXPECT_EQ(port_.Calls(),
              (std::vector<std::string>{"RefreshCurrentView", "RefreshCurrentView"}));
}

// A name is taken while any record in the lists uses it, so the second and third "Note" vNotes get
// "(2)" and "(3)".
TEST_F(NoteTest, ANoteStillListedIsNeverReplaced) {
    ASSERT_TRUE(AddTextNote(env_, false, "", "first"));
    ASSERT_TRUE(AddTextNote(env_, false, "", "second"));
    ASSERT_TRUE(AddTextNote(env_, false, "", "third"));
    EXPECT_EQ(Line(1).LocalPath, dir_ / "TmpFile/Note(2).vnt");
    EXPECT_EQ(Line(2).LocalPath, dir_ / "TmpFile/Note(3).vnt");
    EXPECT_NE(ReadFile(dir_ / "TmpFile/Note.vnt").find("BODY:first"), std::string::npos);
    EXPECT_NE(ReadFile(dir_ / "TmpFile/Note(2).vnt").find("BODY:second"), std::string::npos);

    // Once no list refers to it any more, the name is free again; a line in
    // the sent list still counts.
    {
        // Moving Note.vnt into HistoryList and emptying CurrentList frees "(2)" and "(3)", while
        // the history entry still holds Note.vnt.
        std::lock_guard lock(records::TaskLock());
        lists_.HistoryList.push_back(lists_.CurrentList[0]);
        lists_.CurrentList.clear();
    }
    ASSERT_TRUE(AddTextNote(env_, false, "", "fourth"));
    EXPECT_EQ(Line(0).LocalPath, dir_ / "TmpFile/Note(2).vnt");
    lists_.HistoryList.clear();
    lists_.CurrentList.clear();
    // With both lists empty, the fifth note reuses Note.vnt and replaces the "first" text still on
    // disk. Only list entries, not files on disk, hold a name.
    ASSERT_TRUE(AddTextNote(env_, false, "", "fifth"));
    EXPECT_EQ(Line(0).LocalPath, dir_ / "TmpFile/Note.vnt");
    EXPECT_NE(ReadFile(dir_ / "TmpFile/Note.vnt").find("BODY:fifth"), std::string::npos);
}

TEST_F(NoteTest, AFailedWriteTellsTheUserAndListsNothing) {
    // Root ignores the 0555 folder mode, so a folder sitting at the note's own path is what blocks
    // the write.
    if (::geteuid() == 0) {
        // Root writes anywhere: a folder in place of the note stops the write.
        ::mkdir((dir_ / "TmpFile").c_str(), 0755);
        ::mkdir((dir_ / "TmpFile/Note.txt").c_str(), 0755);
    } else {
        ::mkdir((dir_ / "TmpFile").c_str(), 0555);
    }
    // A failed write returns false, adds no record, makes no refresh call and shows two message
    // boxes: the I/O error first, then the failure notice.
    EXPECT_FALSE(AddTextNote(env_, true, "", "text"));
    EXPECT_TRUE(lists_.CurrentList.empty());
    EXPECT_EQ(port_.Calls(), (std::vector<std::string>{"MessageBox(file I/O Error.,提示信息)",
                                                       "MessageBox(无法生成,提示信息)"}));
}
