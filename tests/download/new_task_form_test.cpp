// What confirming the new-task dialog orders, without the dialog: an empty
// address is refused and keeps it open, an address is probed and ordered
// into the folder the box shows afterwards, a text becomes a listed note.

#include "download/task_fixture.h"
#include "download/tasks/add_download_task.h"
#include "download/tasks/new_task_form.h"
#include "support/scripted_server.h"

#include <gtest/gtest.h>

using namespace tumoli;
using namespace tumoli::download;
using test::ScriptedServer;
using test::TaskWorld;

TEST(NewTaskForm, StartsWithTheSavedFoldersOrTheDownloadsFolder) {
    EXPECT_EQ(InitialFolders({}, "/app/"), std::vector<std::string>{"/app/downloads/"});
    EXPECT_EQ(InitialFolders({"/a/", "/b"}, "/app/"), (std::vector<std::string>{"/a/", "/b"}));
    // 09:05:07 local time.
    std::tm at{};
    at.tm_year = 110, at.tm_mon = 0, at.tm_mday = 2, at.tm_hour = 9, at.tm_min = 5, at.tm_sec = 7;
    at.tm_isdst = -1;
    EXPECT_EQ(DefaultNoteName(std::mktime(&at)), "Note09-05-07");
}

TEST(NewTaskForm, AnEmptyAddressIsRefusedAndTheDialogStays) {
    TaskWorld w;
    NewTaskFields f;
    f.Folder = w.dir / "mine";
    const NewTaskOutcome outcome = ConfirmNewTask(w.env, f);
    EXPECT_FALSE(outcome.Close);
    EXPECT_EQ(w.port.Calls(), std::vector<std::string>{"MessageBox(网址错误,提示信息)"});
    EXPECT_TRUE(w.Current().empty());
}

TEST(NewTaskForm, AnAddressIsProbedAndOrderedIntoTheFolderShown) {
    ScriptedServer server(test::AnswerEach("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc"));
    TaskWorld w;
    NewTaskFields f;
    f.Url = server.Url("/a/Ring.mp3");
    f.Folder = ""; // nothing typed: the downloads folder, which the box then shows
    f.FileName = "mine.mp3";
    f.Remark = "我的铃声";
    f.InfoUrl = "http://portal.example/i";
    const NewTaskOutcome outcome = ConfirmNewTask(w.env, f);
    EXPECT_TRUE(outcome.Close);
    EXPECT_EQ(outcome.Folder, w.Downloads());
    ASSERT_TRUE(w.WaitForState(records::fsToSend));
    EXPECT_EQ(w.Record().LocalPath, w.Downloads() + "mine.mp3");
    EXPECT_EQ(w.Record().Title, "我的铃声");
    EXPECT_EQ(w.Record().InfoUrl, "http://portal.example/i");

    // An address nobody answers: told so, and the dialog stays.
    f.Url = "http://127.0.0.1:" + std::to_string(test::ClosedLoopbackPort()) + "/x.mp3";
    EXPECT_FALSE(ConfirmNewTask(w.env, f).Close);
    EXPECT_EQ(w.port.Calls().back(),
              std::string("MessageBox(") + kTextCannotDownload + ",提示信息)");
}

TEST(NewTaskForm, TheTextPageWritesAListedNote) {
    TaskWorld w;
    NewTaskFields f;
    f.TextPage = true;
    f.PlainText = false;
    f.TextName = "祝福";
    f.Text = "Hi";
    EXPECT_TRUE(ConfirmNewTask(w.env, f).Close);
    EXPECT_EQ(test::ReadFile(w.dir / "TmpFile/祝福.vnt"),
              "BEGIN:VNOTE\r\nVERSION:1.1\r\nBODY:Hi\r\nEND:VNOTE\r\n");
    EXPECT_EQ(w.Record().State, records::fsToSend);

    // Typed lines end in CR LF in the note, as in any text the phone reads;
    // a CR LF that is there already stays one.
    f.PlainText = true;
    f.TextName = "lines";
    f.Text = "one\ntwo\r\nthree\n";
    EXPECT_TRUE(ConfirmNewTask(w.env, f).Close);
    EXPECT_EQ(test::ReadFile(w.dir / "TmpFile/lines.txt"), "one\r\ntwo\r\nthree\r\n\r\n");
}

// The dialog closed while the probe waits for a slow server: the order goes
// with it. Nothing starts, nothing is listed, nobody is asked anything.
TEST(NewTaskForm, ClosingDuringTheProbeCallsTheOrderOff) {
    ProbeCancel cancel;
    ScriptedServer* self = nullptr;
    ScriptedServer server([&](test::ScriptedConnection& c, int) {
        const std::string head = c.ReadHead();
        self->RecordHead(head);
        cancel.Cancel(); // the user presses 取消 while the server says nothing
        c.WaitForPeerClose(3000);
        c.Send("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc");
    });
    self = &server;
    TaskWorld w;
    w.env.Probe.ReplyTimeoutMs = 20000;
    NewTaskFields f;
    f.Url = server.Url("/slow.mp3");
    const NewTaskOutcome outcome = ConfirmNewTask(w.env, f, &cancel);
    EXPECT_FALSE(outcome.Close);
    EXPECT_TRUE(w.port.Calls().empty());
    EXPECT_TRUE(w.Current().empty());
    EXPECT_EQ(w.tasks.Running(), 0u);
    EXPECT_TRUE(test::PumpUntil([&] { return server.Connections() == 1; }));
    test::PumpUntil([] { return false; }, 300); // a download would have come by now
    const auto heads = server.Heads();
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].rfind("HEAD ", 0), 0u);
}

// Typed as in a browser's address bar: no scheme means http://, and a blank
// in the path goes escaped in the probe and in the download alike.
TEST(NewTaskForm, TypedAddressesAreTakenAsABrowserTakesThem) {
    ScriptedServer* self = nullptr;
    ScriptedServer server([&](test::ScriptedConnection& c, int) {
        const std::string head = c.ReadHead();
        self->RecordHead(head);
        // A raw blank in the request line is what servers refuse.
        const std::string line = head.substr(0, head.find("\r\n"));
        if (line.find("/my%20song.mp3 HTTP/1.1") == std::string::npos)
            c.Send("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
        else
            c.Send("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n" +
                   std::string(head.rfind("HEAD", 0) == 0 ? "" : "abc"));
        c.WaitForPeerClose();
    });
    self = &server;
    TaskWorld w;
    NewTaskFields f;
    f.Url = "  127.0.0.1:" + std::to_string(server.Port()) + "/my song.mp3 ";
    ASSERT_TRUE(ConfirmNewTask(w.env, f).Close);
    ASSERT_TRUE(w.WaitForState(records::fsToSend));
    EXPECT_EQ(w.Record().DownUrl, server.Url("/my song.mp3"));
    EXPECT_EQ(test::ReadFile(w.Record().LocalPath), "abc");
    const auto heads = server.Heads();
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(heads[0].rfind("HEAD /my%20song.mp3 HTTP/1.1\r\n", 0), 0u) << heads[0];
    EXPECT_EQ(heads[1].rfind("GET /my%20song.mp3 HTTP/1.1\r\n", 0), 0u) << heads[1];
}
