// Ordering downloads: the probe before a task, an address already listed
// (asked with no lock held, the old line and its task removed on Yes), the
// folder and name rules, and a whole task against nginx.

#include "download/task_fixture.h"
#include "download/tasks/add_download_task.h"
#include "download/tasks/thread_load.h"
#include "platform/waitable_event.h"
#include "support/peers.h"
#include "support/scripted_server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tumoli;
using namespace tumoli::download;
using test::ReadFile;
using test::ScriptedConnection;
using test::ScriptedServer;
using test::TaskWorld;
using test::TestPattern;

namespace {

// A main window whose message boxes note whether TaskLock was held.
class LockCheckingPort : public test::RecordingPort {
public:
    // Notes whether any question was asked while this thread held TaskLock, then lets the
    // recording base class log the call and give the answer.
    port::BoxAnswer MessageBox(std::string_view text, std::string_view caption,
                               port::BoxButtons buttons) override {
        if (records::TaskLock().HeldByThisThread()) askedUnderLock = true;
        return RecordingPort::MessageBox(text, caption, buttons);
    }
    bool askedUnderLock = false;
};

class Ordering : public ::testing::Test {
protected:
    // Every message box the tasks raise goes through the checking port, because the environment
    // points at it before any task starts.
    Ordering() { w_.env.Port = &port_; }
    // Declared before w_, so it is constructed first and destroyed last, since members are
    // destroyed in reverse order.
    LockCheckingPort port_; // outlives the tasks of w_
    TaskWorld w_;
};

DownloadRequest Request(const std::string& url) {
    DownloadRequest r;
    r.URL = url;
    return r;
}

} // namespace

TEST_F(Ordering, TheProbeDecidesTheAddress) {
    // The first connection (index 0) is the probe, answered with a redirect. The second fetches
    // the file at the redirected address, so the record's address, file name and title all come
    // from the Location.
    ScriptedServer server([](ScriptedConnection& c, int index) {
        c.ReadHead();
        if (index == 0) c.Send("HTTP/1.1 302 Found\r\nLocation: /files/Song.MP3\r\n\r\n");
        if (index == 1) c.Send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nsong");
        c.WaitForPeerClose();
    });
    DownloadRequest r = Request(server.Url("/get.php?id=1"));
    r.FileName = "bad:name.mp3"; // not taken: the address's last segment is
    const AddResult result = AddDownloadTask(w_.env, r);
    ASSERT_TRUE(result.Started);
    EXPECT_EQ(result.Folder, w_.Downloads());
    ASSERT_TRUE(w_.WaitForState(records::fsToSend));
    const auto rec = w_.Record();
    EXPECT_EQ(rec.DownUrl, server.Url("/files/Song.MP3"));
    EXPECT_EQ(rec.FileName, "Song.MP3");
    EXPECT_EQ(rec.Title, "Song.MP3"); // no display name given
    EXPECT_EQ(ReadFile(rec.LocalPath), "song");
}

TEST_F(Ordering, AnAddressThatDoesNotResolveStartsNothing) {
    ScriptedServer server([](ScriptedConnection& c, int) {
        c.ReadHead();
        c.Send("HTTP/1.1 404 Not Found\r\n\r\n");
    });
    // A 404 from the probe and an address of only spaces each raise the same message box once and
    // start nothing. No task is left running and there is no current record.
    EXPECT_FALSE(AddDownloadTask(w_.env, Request(server.Url("/x.mp3"))).Started);
    EXPECT_FALSE(AddDownloadTaskDirect(w_.env, Request("   ")).Started);
    EXPECT_EQ(port_.Calls(), (std::vector<std::string>{"MessageBox(网址链接无法下载,提示信息)",
                                                       "MessageBox(网址链接无法下载,提示信息)"}));
    EXPECT_EQ(w_.tasks.Running(), 0u);
    EXPECT_TRUE(w_.Current().empty());
}

TEST_F(Ordering, FoldersFallBackToTheDownloadsFolder) {
    // An empty folder falls back to the downloads folder. A folder that does not exist yet is
    // accepted and returned with a trailing slash, and one that already ends in a slash is kept as
    // given.
    EXPECT_EQ(TaskFolder("", w_.dir.Path()), w_.Downloads());
    EXPECT_EQ(TaskFolder(w_.dir / "new/deep", w_.dir.Path()), w_.dir / "new/deep/");
    EXPECT_EQ(TaskFolder(w_.dir / "x/", w_.dir.Path()), w_.dir / "x/");
    test::WriteFile(w_.dir / "afile", "");
    // A path that runs through a regular file cannot be a folder, so the downloads folder is used
    // instead.
    EXPECT_EQ(TaskFolder(w_.dir / "afile/sub", w_.dir.Path()), w_.Downloads());
}

TEST_F(Ordering, AListedAddressIsAskedAboutWithNoLockHeld) {
    ScriptedServer server(test::AnswerEach("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
    const std::string url = server.Url("/a.mp3");
    // A history line in the sent state for the very address the request will use, next to an
    // unrelated line that must survive either answer.
    const std::string sent =
        records::NewTaskLine("A", "/x/a.mp3", records::fsSent, url, "", "", "");
    w_.lists.HistoryList = {"unrelated", sent};

    // Answering No keeps both history lines and starts nothing. Answering Yes removes only the
    // matching line and then starts the task.
    port_.answers = {port::BoxAnswer::No};
    EXPECT_FALSE(AddDownloadTaskDirect(w_.env, Request(url)).Started);
    EXPECT_EQ(w_.lists.HistoryList.size(), 2u);

    port_.answers = {port::BoxAnswer::Yes};
    ASSERT_TRUE(AddDownloadTaskDirect(w_.env, Request(url)).Started);
    EXPECT_EQ(w_.lists.HistoryList, (records::TextList{"unrelated"}));
    ASSERT_TRUE(w_.WaitForState(records::fsToSend));
    EXPECT_FALSE(port_.askedUnderLock);
    const auto calls = port_.Calls();
    // The question is the first call and the history refresh the third; the second call is not
    // checked.
    EXPECT_EQ(calls[0], std::string("MessageBox(") + kTextAlreadyListed + ",提示信息)");
    EXPECT_EQ(calls[2], "RefreshHistoryView");
}

TEST_F(Ordering, ConfirmingStopsTheOldTaskAndRemovesItsLine) {
    ScriptedServer server([](ScriptedConnection& c, int index) {
        c.ReadHead();
        // The old task gets 5000 of an announced 1000000 bytes, then its connection is held for up
        // to 10 s so it stays mid-transfer.
        if (index == 0) {
            // The old task: part of a file, then nothing.
            c.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" + std::string(5000, 'o'));
            c.WaitForPeerClose(10000);
        } else {
            c.Send("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nnew");
            c.WaitForPeerClose();
        }
    });
    const std::string url = server.Url("/a.mp3");
    const auto old = AddDownloadTaskDirect(w_.env, Request(url));
    ASSERT_TRUE(old.Started);
    // Waits until the old task's record shows the size text expected for its announced length, so
    // it is still running when the same address is added again.
    ASSERT_TRUE(test::PumpUntil([&] { return w_.Record(0).SizeText == "1000K"; }));

    // The old task is waited for with the caller's own work going on (the
    // GUI's events), never by blocking it.
    int waits = 0;
    // The wait for the old task's end is replaced by one that counts its calls, so the test can
    // check that it was used exactly once.
    w_.env.Probe.Wait = [&](platform::WaitableEvent& done, int timeoutMs) {
        ++waits;
        done.Wait(timeoutMs);
    };
    port_.answers = {port::BoxAnswer::Yes};
    const auto fresh = AddDownloadTaskDirect(w_.env, Request(url));
    ASSERT_TRUE(fresh.Started);
    // By the time the fresh task has started, the old one has ended, and only one current record
    // remains, holding the new body.
    EXPECT_TRUE(old.Task->Ended());
    EXPECT_EQ(waits, 1);
    ASSERT_TRUE(w_.WaitForState(records::fsToSend));
    EXPECT_EQ(w_.Current().size(), 1u);
    EXPECT_EQ(ReadFile(w_.Record().LocalPath), "new");
    EXPECT_FALSE(port_.askedUnderLock);
}

TEST(RealPeerTask, ByteIdenticalFromNginx) {
    test::TempDir root;
    ::chmod(root.Path().c_str(), 0755);
    ::mkdir((root / "files").c_str(), 0755);
    // 3 MiB plus 5 bytes, so the length is not a whole number of blocks.
    const std::string data = TestPattern(3 * 1024 * 1024 + 5, 9);
    test::WriteFile(root / "files/Big.Game.jar", data);
    test::NginxPeer nginx(root.Path());
    ASSERT_TRUE(nginx.Running()) << "nginx did not start";
    TaskWorld w;
    DownloadRequest r;
    r.URL = nginx.Url("/files/Big.Game.jar");
    // A display name is given here, so it becomes the title while the file name still comes from
    // the address.
    r.DisplayName = "游戏";
    ASSERT_TRUE(AddDownloadTask(w.env, r).Started);
    ASSERT_TRUE(w.WaitForState(records::fsToSend));
    const auto rec = w.Record();
    EXPECT_EQ(rec.Title, "游戏");
    EXPECT_EQ(rec.FileName, "Big.Game.jar");
    EXPECT_EQ(rec.SizeText, "3.1M");
    EXPECT_TRUE(ReadFile(rec.LocalPath) == data);

    // A chunked body of unknown length completes on its last chunk.
    DownloadRequest chunked;
    chunked.URL = nginx.Url("/chunked/Big.Game.jar");
    ASSERT_TRUE(AddDownloadTaskDirect(w.env, chunked).Started);
    ASSERT_TRUE(w.WaitForState(records::fsToSend, 1));
    // The second file would take the first one's name, so (2) goes before the extension.
    EXPECT_EQ(w.Record(1).FileName, "Big.Game(2).jar");
    EXPECT_TRUE(ReadFile(w.Record(1).LocalPath) == data);
}
