// Download tasks against scripted servers: progress and completion in the
// record, restarts that resume from the bytes on disk, failures, names that
// never overwrite a file, icons, and stopping.

#include "download/task_fixture.h"
#include "download/tasks/cookie_jar.h"
#include "download/tasks/thread_load.h"
#include "platform/file_io.h"
#include "support/scripted_server.h"

#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>

using namespace tumoli;
using namespace tumoli::download;
using test::ReadFile;
using test::ScriptedConnection;
using test::ScriptedServer;
using test::TaskWorld;
using test::TestPattern;
using test::WriteFile;

namespace {

std::string Ok200(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TaskOrder OrderFor(const TaskWorld& w, const std::string& url, const std::string& name = "") {
    TaskOrder o;
    o.URL = url;
    o.Folder = w.Downloads();
    o.FileName = name;
    o.DisplayName = "Title";
    o.InfoURL = "http://portal/info";
    return o;
}

} // namespace

TEST(ThreadLoad, CompletesWithProgressSizeAndTimer13) {
    const std::string body = TestPattern(905218, 3);
    ScriptedServer server([&](ScriptedConnection& c, int) {
        c.ReadHead();
        // In pieces with pauses, so the row sees percentages on the way.
        c.SendInPieces(Ok200(body), 100000, 5);
        c.WaitForPeerClose();
    });
    TaskWorld w;
    TThreadLoad::Start(w.env, OrderFor(w, server.Url("/dl/ring.mp3?id=7")));
    ASSERT_TRUE(w.WaitForState(records::fsToSend));
    const auto r = w.Record();
    EXPECT_EQ(r.Title, "Title");
    EXPECT_EQ(r.FileName, "ring.mp3");
    EXPECT_EQ(r.LocalPath, w.Downloads() + "ring.mp3");
    EXPECT_EQ(r.SizeText, "905.2K");
    EXPECT_EQ(r.DownUrl, server.Url("/dl/ring.mp3?id=7"));
    EXPECT_EQ(r.InfoUrl, "http://portal/info");
    EXPECT_TRUE(r.Checked);
    EXPECT_EQ(ReadFile(r.LocalPath), body);
    ASSERT_TRUE(w.WaitIdle());

    const auto calls = w.port.Calls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0], "AppendCurrentRow");
    EXPECT_EQ(calls[1], "UpdateCurrentRow(0,)");
    EXPECT_EQ(calls[2], "ShowFileList(Current)");
    EXPECT_EQ(calls.back(), "EnableTimer(Timer13,1)");
    EXPECT_GE(w.CountCalls("UpdateCurrentRow(0,"), 3);
    // Every percentage shown once, rising.
    int last = -1;
    for (const auto& c : calls) {
        if (c.rfind("UpdateCurrentRow(0,", 0) != 0 || c == "UpdateCurrentRow(0,)") continue;
        const int pct = std::stoi(c.substr(19));
        EXPECT_GT(pct, last) << c;
        last = pct;
    }
}

TEST(ThreadLoad, RestartsResumeFromTheBytesOnDisk) {
    const std::string body = TestPattern(300000, 5);
    const size_t first = 120000;
    std::vector<std::string> heads;
    std::mutex headsMutex;
    ScriptedServer server([&](ScriptedConnection& c, int index) {
        const std::string head = c.ReadHead();
        {
            std::lock_guard lock(headsMutex);
            heads.push_back(head);
        }
        if (index == 0) {
            // Part of the file, then silence: the time-out restarts the task.
            c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                   "\r\n\r\n" + body.substr(0, first));
            c.WaitForPeerClose();
        } else if (index <= 3) {
            c.Send("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n");
            c.WaitForPeerClose();
        } else {
            c.Send("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first) +
                   "-" + std::to_string(body.size() - 1) + "/" + std::to_string(body.size()) +
                   "\r\nContent-Length: " + std::to_string(body.size() - first) + "\r\n\r\n" +
                   body.substr(first));
            c.WaitForPeerClose();
        }
    });
    TaskWorld w;
    w.env.TimerOut = 400;
    TThreadLoad::Start(w.env, OrderFor(w, server.Url("/files/game.jar")));
    ASSERT_TRUE(w.WaitForState(records::fsToSend));
    EXPECT_EQ(ReadFile(w.Downloads() + "game.jar"), body);
    EXPECT_EQ(w.Record().SizeText, "300K");
    ASSERT_TRUE(w.WaitIdle());
    std::lock_guard lock(headsMutex);
    ASSERT_EQ(heads.size(), 5u);
    EXPECT_EQ(heads[0].find("Range:"), std::string::npos);
    for (size_t i = 1; i < heads.size(); ++i)
        EXPECT_NE(heads[i].find("\r\nRange: bytes=120000-\r\n"), std::string::npos) << heads[i];
    EXPECT_NE(heads[0].find("\r\nReferer: " + server.Url("/files/") + "\r\n"), std::string::npos)
        << heads[0];
}

TEST(ThreadLoad, TheTenthRecoverableErrorFailsTheTask) {
    ScriptedServer server(
        test::AnswerEach("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n"));
    TaskWorld w;
    TThreadLoad::Start(w.env, OrderFor(w, server.Url("/busy.mp3")));
    ASSERT_TRUE(w.WaitForState(records::fsDownloadFailed));
    ASSERT_TRUE(w.WaitIdle());
    EXPECT_EQ(server.Connections(), 10);
    EXPECT_EQ(w.port.Calls().back(), "UpdateCurrentRow(0,)");
}

TEST(ThreadLoad, NotFoundFailsAtOnce) {
    ScriptedServer server(test::AnswerEach("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
    TaskWorld w;
    TThreadLoad::Start(w.env, OrderFor(w, server.Url("/none.mp3")));
    ASSERT_TRUE(w.WaitForState(records::fsDownloadFailed));
    ASSERT_TRUE(w.WaitIdle());
    EXPECT_EQ(server.Connections(), 1);
    EXPECT_EQ(w.CountCalls("EnableTimer(Timer13"), 0);
    EXPECT_EQ(w.port.Calls().back(), "UpdateCurrentRow(0,)");

    // An address the engine cannot fetch fails the same way.
    TThreadLoad::Start(w.env, OrderFor(w, "gopher://127.0.0.1/x.mp3"));
    ASSERT_TRUE(w.WaitForState(records::fsDownloadFailed, 1));
}

TEST(ThreadLoad, AnUnknownLengthShowsNoPercentageAndCountsTheBytes) {
    const std::string body = TestPattern(2512345, 8);
    ScriptedServer server([&](ScriptedConnection& c, int) {
        c.ReadHead();
        c.Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        c.SendInPieces(body, 300000, 5);
        c.Close(); // the end of the connection is the end of the body
    });
    TaskWorld w;
    TThreadLoad::Start(w.env, OrderFor(w, server.Url("/stream")));
    ASSERT_TRUE(w.WaitForState(records::fsToSend));
    EXPECT_EQ(w.Record().SizeText, "2.5M");
    EXPECT_EQ(ReadFile(w.Record().LocalPath), body);
    for (const auto& c : w.port.Calls())
        EXPECT_EQ(c.find('%'), std::string::npos) << c;
}

TEST(ThreadLoad, NamesNeverOverwriteAFileTheProgramDidNotWrite) {
    ScriptedServer server(test::AnswerEach(Ok200("new")));
    TaskWorld w;
    ::mkdir(w.Downloads().c_str(), 0755);
    WriteFile(w.Downloads() + "a.mp3", "the user's own file");
    WriteFile(w.Downloads() + "a(2).mp3", "another");
    TThreadLoad::Start(w.env, OrderFor(w, server.Url("/a.mp3")));
    ASSERT_TRUE(w.WaitForState(records::fsToSend));
    EXPECT_EQ(w.Record().LocalPath, w.Downloads() + "a(3).mp3");
    EXPECT_EQ(w.Record().FileName, "a(3).mp3");
    EXPECT_EQ(ReadFile(w.Downloads() + "a(3).mp3"), "new");
    EXPECT_EQ(ReadFile(w.Downloads() + "a.mp3"), "the user's own file");
    EXPECT_EQ(ReadFile(w.Downloads() + "a(2).mp3"), "another");
}

TEST(ThreadLoad, TwoRunningTasksNeverShareAFile) {
    const std::string one = TestPattern(200000, 1), two = TestPattern(200000, 2);
    ScriptedServer server([&](ScriptedConnection& c, int) {
        const std::string head = c.ReadHead();
        c.Send(Ok200(head.find("/one/") != std::string::npos ? one : two));
        c.WaitForPeerClose();
    });
    TaskWorld w;
    TThreadLoad::Start(w.env, OrderFor(w, server.Url("/one/x.mp3")));
    TThreadLoad::Start(w.env, OrderFor(w, server.Url("/two/x.mp3")));
    ASSERT_TRUE(w.WaitForState(records::fsToSend, 0));
    ASSERT_TRUE(w.WaitForState(records::fsToSend, 1));
    ASSERT_TRUE(w.WaitIdle());
    std::set<std::string> files = {w.Record(0).LocalPath, w.Record(1).LocalPath};
    EXPECT_EQ(files, (std::set<std::string>{w.Downloads() + "x.mp3", w.Downloads() + "x(2).mp3"}));
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(ReadFile(w.Record(i).LocalPath),
                  w.Record(i).DownUrl.find("/one/") != std::string::npos ? one : two);
}

TEST(ThreadLoad, ARedownloadEmptiesItsOwnFileFirst) {
    ScriptedServer server(test::AnswerEach(Ok200("short")));
    TaskWorld w;
    ::mkdir(w.Downloads().c_str(), 0755);
    const std::string path = w.Downloads() + "s.mp3";
    WriteFile(path, "a much longer earlier download");
    const std::string line =
        records::NewTaskLine("S", path, records::fsDownloading, server.Url("/s.mp3"), "", "", "");
    w.lists.CurrentList = {"0\t1\tother", line};
    TaskOrder o = OrderFor(w, server.Url("/s.mp3"), "s.mp3");
    o.RecordLine = line;
    TThreadLoad::Start(w.env, o);
    ASSERT_TRUE(w.WaitForState(records::fsToSend, 1));
    EXPECT_EQ(w.Record(1).LocalPath, path);
    EXPECT_EQ(ReadFile(path), "short");
    EXPECT_EQ(w.CountCalls("AppendCurrentRow"), 0);
    EXPECT_EQ(w.port.Calls().front(), "UpdateCurrentRow(1,)");
}

TEST(ThreadLoad, IconsAreKeptUnderTheirAddressHash) {
    ScriptedServer server(test::AnswerEach(Ok200("data")));
    TaskWorld w;
    std::vector<std::string> asked;
    std::mutex askedMutex;
    w.env.FetchIcon = [&](const std::string& url) -> std::optional<std::string> {
        std::lock_guard lock(askedMutex);
        asked.push_back(url);
        if (url.find("big") != std::string::npos) return std::string(kMaxIconBytes + 1, 'x');
        return std::string("GIF89a");
    };
    TaskOrder good = OrderFor(w, server.Url("/1.mp3"));
    good.IconURL = "http://icons.example/a/1.gif";
    TaskOrder big = OrderFor(w, server.Url("/2.mp3"));
    big.IconURL = "http://icons.example/big.gif";
    TaskOrder local = OrderFor(w, server.Url("/3.mp3"));
    local.IconURL = "file:///etc/passwd";
    for (const auto& o : {good, big, local}) {
        TThreadLoad::Start(w.env, o);
        ASSERT_TRUE(w.WaitIdle());
    }
    const std::string icon = w.dir / ("gameIcons/" + IconFileName(good.IconURL));
    EXPECT_EQ(w.Record(0).IconPath, icon);
    EXPECT_EQ(ReadFile(icon), "GIF89a");
    EXPECT_EQ(w.Record(1).IconPath, "");
    EXPECT_EQ(w.Record(2).IconPath, "");
    std::lock_guard lock(askedMutex);
    EXPECT_EQ(asked, (std::vector<std::string>{good.IconURL, big.IconURL}));
}

TEST(ThreadLoad, ShutdownSavesThenStopsTheTasks) {
    ScriptedServer silent([](ScriptedConnection& c, int) {
        c.ReadHead();
        c.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" + std::string(1000, 'x'));
        c.WaitForPeerClose(10000);
    });
    TaskWorld w;
    TThreadLoad::Start(w.env, OrderFor(w, silent.Url("/slow.mp3")));
    TThreadLoad::Start(w.env, OrderFor(w, silent.Url("/queued.mp3")));
    ASSERT_TRUE(test::PumpUntil(
        [&] { return w.Record(0).SizeText == "1000K" || w.Record(1).SizeText == "1000K"; }));
    ASSERT_TRUE(test::PumpUntil([&] { return w.Current().size() == 2; }));
    std::vector<std::string> saved;
    bool lockHeld = false;
    const size_t left = ShutdownTasks(
        w.tasks,
        [&] {
            lockHeld = records::TaskLock().HeldByThisThread();
            saved = w.lists.CurrentList;
        },
        2000);
    EXPECT_EQ(left, 0u);
    EXPECT_TRUE(lockHeld);
    EXPECT_EQ(w.tasks.Running(), 0u);
    EXPECT_EQ(saved, w.Current()); // nothing changed after the save
    EXPECT_EQ(w.Record(0).State, records::fsDownloading);
    EXPECT_EQ(w.Record(1).State, records::fsDownloading);
}

// A task still busy when the shutdown's wait ends is left to end on its own,
// after the registry, the lists and the window it was given have gone: it
// must never reach them again. Here it is held at its record's lock while
// the registry is stopped and destroyed.
TEST(ThreadLoad, ATaskLeftRunningAtShutdownNeverTouchesTheRegistryAgain) {
    TaskWorld w;
    auto registry = std::make_unique<TaskRegistry>();
    w.env.Tasks = registry.get();
    const std::string file = w.Downloads() + "late.mp3";
    std::shared_ptr<TaskControl> task;
    {
        std::lock_guard lock(records::TaskLock());
        task = TThreadLoad::Start(w.env, OrderFor(w, "http://127.0.0.1:9/late.mp3"));
        ASSERT_TRUE(task);
        // Its file claimed, the task waits for the lock to add its record.
        ASSERT_TRUE(test::PumpUntil([&] { return registry->FileClaimed(file); }));
        EXPECT_EQ(registry->StopAll(50), 1u);
        registry.reset();
    }
    ASSERT_TRUE(test::PumpUntil([&] { return task->Ended(); }));
    EXPECT_TRUE(w.Current().empty());
    EXPECT_FALSE(platform::FileExists(file)); // its empty file went with it
    EXPECT_TRUE(w.port.Calls().empty());
}

// The browser's cookies reach a task's request as RFC 6265 matches them: a
// cookie the portal scoped to a path goes only with requests below it.
TEST(ThreadLoad, PathScopedCookiesGoOnlyBelowTheirPath) {
    ScriptedServer* self = nullptr;
    ScriptedServer server([&](ScriptedConnection& c, int) {
        self->RecordHead(c.ReadHead());
        c.Send(Ok200("x"));
        c.WaitForPeerClose();
    });
    self = &server;
    TaskWorld w;
    auto jar = std::make_shared<CookieJar>();
    jar->Insert(StoreCookie("sid", "7", "127.0.0.1", "/files", false, false, {}));
    jar->Insert(StoreCookie("all", "1", "127.0.0.1", "/", false, false, {}));
    w.env.Cookies = jar;
    struct Case {
        const char* path;
        const char* cookie;
    };
    const Case cases[] = {{"/files/a.mp3", "sid=7; all=1"},
                          {"/files?id=1", "sid=7; all=1"},
                          {"/other/b.mp3", "all=1"},
                          {"/filesx/c.mp3", "all=1"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(TThreadLoad::Start(w.env, OrderFor(w, server.Url(c.path))));
        ASSERT_TRUE(w.WaitIdle()) << c.path;
    }
    const auto heads = server.Heads();
    ASSERT_EQ(heads.size(), std::size(cases));
    for (size_t i = 0; i < heads.size(); ++i)
        EXPECT_NE(heads[i].find("\r\nCookie: " + std::string(cases[i].cookie) + "\r\n"),
                  std::string::npos)
            << cases[i].path << "\n"
            << heads[i];
}
