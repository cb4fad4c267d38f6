// Download tasks against scripted servers: progress and completion in the
// record, restarts that resume from the bytes on disk, failures, names that
// never overwrite a file, icons, and stopping.

#include "download/engine/http_response.h"
#include "download/task_fixture.h"
#include "download/tasks/cookie_jar.h"
#include "download/tasks/partial_mark.h"
#include "download/tasks/thread_load.h"
#include "platform/file_io.h"
#include "platform/waitable_event.h"
#include "support/peers.h"
#include "support/scripted_server.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>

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

namespace {

// Two versions of one file on a server that changes it between attempts.
const std::string kOld = TestPattern(200000, 11);
const std::string kNew = TestPattern(230000, 12);
constexpr size_t kHalf = 80000;

std::string Head200(const std::string& body, const std::string& etag) {
    return "HTTP/1.1 200 OK\r\nETag: " + etag +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
}

std::string Part206(const std::string& body, size_t from, size_t total) {
    return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-" +
           std::to_string(total - 1) + "/" + std::to_string(total) +
           "\r\nContent-Length: " + std::to_string(body.size() - from) + "\r\n\r\n" +
           body.substr(from);
}

// A part whose Content-Range names the rest of the file from `from`, with
// `piece` as its chunked body, whatever its length.
std::string Chunked206(const std::string& piece, size_t from, size_t total) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-" +
           std::to_string(total - 1) + "/" + std::to_string(total) +
           "\r\nTransfer-Encoding: chunked\r\n\r\n" + size + piece + "\r\n0\r\n\r\n";
}

bool Has(const std::string& head, const std::string& line) {
    return head.find("\r\n" + line + "\r\n") != std::string::npos;
}

// A server whose first answer is half of the old version and then ends,
// closed or reset; every later request, with its index and head, gets what
// `then` says ("": the connection closes with no answer). Every head is
// recorded.
struct HalfThen {
    std::function<std::string(int index, const std::string& head)> then;
    bool reset = false;
    ScriptedServer server{[this](ScriptedConnection& c, int index) {
        const std::string head = c.ReadHead();
        server.RecordHead(head);
        if (index > 0) {
            const std::string answer = then(index, head);
            if (answer.empty()) {
                c.Close();
                return;
            }
            c.Send(answer);
            c.WaitForPeerClose();
            return;
        }
        c.Send(Head200(kOld, "\"v1\"") + kOld.substr(0, kHalf));
        // Long enough for the bytes to be read before the end.
        c.StaysQuiet(300);
        if (reset)
            c.Reset();
        else
            c.Close();
    }};
};

} // namespace

// The first attempt ends halfway through the old version; what the server
// answers to the resumed request decides. The file ends byte for byte as
// one version, or the task fails with the file emptied: never a spliced
// file ready to send.
TEST(ThreadLoad, AResumedPartMustContinueTheFileOnDisk) {
    struct Case {
        const char* name;
        // The answer to request `index` (1 is the resumed one), given its head.
        std::function<std::string(int index, const std::string& head)> answer;
        std::string expected; // the file at the end; "" for a failed task
        int connections;
    };
    const std::string range = "Range: bytes=" + std::to_string(kHalf) + "-";
    const Case cases[] = {
        {"the file changed and the server follows If-Range with the whole new one",
         [&](int, const std::string& head) {
             return Has(head, "If-Range: \"v1\"") ? Head200(kNew, "\"v2\"") + kNew
                                                  : std::string("HTTP/1.1 400 Bad\r\n\r\n");
         },
         kNew, 2},
        {"the file changed and the server sends a part of the new one anyway",
         [&](int index, const std::string&) {
             return index == 1 ? Part206(kNew, kHalf, kNew.size()) : Head200(kNew, "\"v2\"") + kNew;
         },
         kNew, 3},
        {"a part that starts at another offset",
         [&](int index, const std::string&) {
             return index == 1 ? Part206(kOld, 0, kOld.size()) : Head200(kOld, "\"v1\"") + kOld;
         },
         kOld, 3},
        {"a part without Content-Range",
         [&](int index, const std::string&) {
             return index == 1
                        ? "HTTP/1.1 206 Partial Content\r\nContent-Length: " +
                              std::to_string(kOld.size() - kHalf) + "\r\n\r\n" + kOld.substr(kHalf)
                        : Head200(kOld, "\"v1\"") + kOld;
         },
         kOld, 3},
        // A chunked part is held to its Content-Range too: it must end at
        // the file's last byte, neither before nor after.
        {"a chunked part shorter than its range",
         [&](int index, const std::string&) {
             return index == 1 ? Chunked206(kOld.substr(kHalf, 50000), kHalf, kOld.size())
                               : Head200(kOld, "\"v1\"") + kOld;
         },
         kOld, 3},
        {"a chunked part longer than its range",
         [&](int index, const std::string&) {
             return index == 1 ? Chunked206(kOld.substr(kHalf) + std::string(5000, 'x'), kHalf,
                                            kOld.size())
                               : Head200(kOld, "\"v1\"") + kOld;
         },
         kOld, 3},
        {"every answer a misfitting part",
         [&](int, const std::string&) { return Part206(kNew, kHalf, kNew.size()); }, "", 10},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        HalfThen half{t.answer};
        ScriptedServer& server = half.server;
        TaskWorld w;
        TThreadLoad::Start(w.env, OrderFor(w, server.Url("/game.jar")));
        ASSERT_TRUE(w.WaitIdle(30000));
        const std::string file = ReadFile(w.Downloads() + "game.jar");
        if (t.expected.empty()) {
            EXPECT_EQ(w.Record().State, records::fsDownloadFailed);
            EXPECT_EQ(file, "");
        } else {
            EXPECT_EQ(w.Record().State, records::fsToSend);
            EXPECT_TRUE(file == t.expected) << file.size();
        }
        const auto heads = server.Heads();
        ASSERT_EQ(heads.size(), static_cast<size_t>(t.connections));
        EXPECT_TRUE(Has(heads[1], range)) << heads[1];
        EXPECT_TRUE(Has(heads[1], "If-Range: \"v1\"")) << heads[1];
        // After a part that did not fit, the file starts again from 0.
        if (heads.size() > 2) {
            EXPECT_EQ(heads[2].find("Range:"), std::string::npos) << heads[2];
        }
    }
}

// A chunked first answer that ends before its last chunk: the resumed
// request starts at the end of the file, and the server's 416 says nothing
// is missing.
TEST(ThreadLoad, ARangeNotSatisfiableAtTheEndCompletesTheFile) {
    const std::string body = TestPattern(50000, 13);
    ScriptedServer* self = nullptr;
    ScriptedServer server([&](ScriptedConnection& c, int index) {
        self->RecordHead(c.ReadHead());
        if (index == 0) {
            char size[16];
            std::snprintf(size, sizeof size, "%zx\r\n", body.size());
            c.Send("HTTP/1.1 200 OK\r\nETag: \"c1\"\r\nTransfer-Encoding: chunked\r\n\r\n" +
                   std::string(size) + body + "\r\n");
            c.WaitForPeerClose(300);
            c.Close();
            return;
        }
        c.Send("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
               std::to_string(body.size()) + "\r\nContent-Length: 0\r\n\r\n");
        c.WaitForPeerClose();
    });
    self = &server;
    TaskWorld w;
    TThreadLoad::Start(w.env, OrderFor(w, server.Url("/whole.mp3")));
    ASSERT_TRUE(w.WaitIdle());
    EXPECT_EQ(w.Record().State, records::fsToSend);
    EXPECT_TRUE(ReadFile(w.Downloads() + "whole.mp3") == body);
    const auto heads = server.Heads();
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_TRUE(Has(heads[1], "Range: bytes=" + std::to_string(body.size()) + "-")) << heads[1];
}

// More bytes than the server announced: Content-Length ends the file, and
// what follows on the connection is not the file's. The task offers exactly
// the announced bytes for sending.
TEST(ThreadLoad, BytesPastTheAnnouncedLengthAreNotTheFiles) {
    const std::string sent = TestPattern(1200, 14);
    ScriptedServer server(
        test::AnswerEach("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + sent));
    TaskWorld w;
    TThreadLoad::Start(w.env, OrderFor(w, server.Url("/long.mp3")));
    ASSERT_TRUE(w.WaitIdle());
    EXPECT_EQ(w.Record().State, records::fsToSend);
    EXPECT_TRUE(ReadFile(w.Downloads() + "long.mp3") == sent.substr(0, 1000));
}

// The file on disk is what counts: one that another program lengthened
// while the bytes came is not the file announced, and the task says so
// rather than offering it for sending.
TEST(ThreadLoad, AFileLengthenedOnDiskWhileItCameFails) {
    const std::string body = TestPattern(1000, 15);
    TaskWorld w;
    const std::string path = w.Downloads() + "long.mp3";
    const auto sizeOnDisk = [&] {
        std::error_code ec;
        const auto n = std::filesystem::file_size(path, ec);
        return ec ? 0 : n;
    };
    ScriptedServer server([&](ScriptedConnection& c, int) {
        c.ReadHead();
        c.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + body.substr(0, 500));
        for (int i = 0; i < 500 && sizeOnDisk() < 500; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ofstream(path, std::ios::app) << std::string(1000, 'x');
        c.Send(body.substr(500));
        c.WaitForPeerClose();
    });
    TThreadLoad::Start(w.env, OrderFor(w, server.Url("/long.mp3")));
    ASSERT_TRUE(w.WaitIdle());
    EXPECT_EQ(sizeOnDisk(), 1500u);
    EXPECT_EQ(w.Record().State, records::fsDownloadFailed);
    EXPECT_EQ(w.CountCalls("EnableTimer(Timer13"), 0);
}

// A reset in the middle of the body is an early end like any other: the
// rest is asked for with Range and If-Range, and the file is whole.
TEST(ThreadLoad, AResetMidBodyResumes) {
    HalfThen half{[](int, const std::string&) { return Part206(kOld, kHalf, kOld.size()); }, true};
    ScriptedServer& server = half.server;
    TaskWorld w;
    TThreadLoad::Start(w.env, OrderFor(w, server.Url("/reset.jar")));
    ASSERT_TRUE(w.WaitIdle());
    EXPECT_EQ(w.Record().State, records::fsToSend);
    EXPECT_TRUE(ReadFile(w.Downloads() + "reset.jar") == kOld);
    const auto heads = server.Heads();
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_TRUE(Has(heads[1], "Range: bytes=" + std::to_string(kHalf) + "-")) << heads[1];
    EXPECT_TRUE(Has(heads[1], "If-Range: \"v1\"")) << heads[1];
}

// Restarts after a busy server wait: doubling waits, or the server's own
// Retry-After when it asks for longer. So does a connection that closes
// before any answer: the file did not grow, nothing says the server is
// back. Checked by when the requests reached the server.
TEST(ThreadLoad, RestartsAfterABusyServerWait) {
    struct Case {
        const char* name;
        RestartWaits waits;
        std::vector<std::string> busy;   // the answers before the file
        std::vector<uint64_t> atLeastMs; // the gap before each next request
    };
    const std::string busy = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n";
    const Case cases[] = {
        {"503 twice, then the part", {300, 30000, 60000}, {busy, busy}, {0, 600, 1200}},
        {"Retry-After: 2",
         {50, 30000, 60000},
         {"HTTP/1.1 503 Service Unavailable\r\nRetry-After: 2\r\nContent-Length: 0\r\n\r\n"},
         {0, 2000}},
        {"Retry-After: 0 asks for less than the doubling wait",
         {400, 30000, 60000},
         {"HTTP/1.1 503 Service Unavailable\r\nRetry-After: 0\r\nContent-Length: 0\r\n\r\n",
          "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 0\r\nContent-Length: 0\r\n\r\n"},
         {0, 800, 1600}},
        {"closed twice before any answer", {400, 30000, 60000}, {"", ""}, {0, 800, 1600}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        // The first answer ends early, at once resumed; then the busy
        // answers; then the rest of the file.
        HalfThen half{[&](int index, const std::string&) {
            const auto i = static_cast<size_t>(index - 1);
            return i < t.busy.size() ? t.busy[i] : Part206(kOld, kHalf, kOld.size());
        }};
        ScriptedServer& server = half.server;
        TaskWorld w;
        w.env.Waits = t.waits;
        TThreadLoad::Start(w.env, OrderFor(w, server.Url("/busy.jar")));
        ASSERT_TRUE(w.WaitIdle(30000));
        EXPECT_EQ(w.Record().State, records::fsToSend);
        EXPECT_TRUE(ReadFile(w.Downloads() + "busy.jar") == kOld);
        const auto times = server.HeadTimes();
        ASSERT_EQ(times.size(), t.busy.size() + 2);
        // The restart after the early end, then one after each busy answer.
        for (size_t i = 0; i < t.atLeastMs.size(); ++i)
            EXPECT_GE(times[i + 1] - times[i], t.atLeastMs[i]) << i;
    }
}

namespace {

// 重新下载 of `url` into `path`, the only record, reset to state 0.
void StartRedownload(TaskWorld& w, const std::string& path, const std::string& url) {
    const std::string line =
        records::NewTaskLine("G", path, records::fsDownloading, url, "", "200K", "");
    w.lists.CurrentList = {line};
    TaskOrder o = OrderFor(w, url, records::FileNameOf(path));
    o.RecordLine = line;
    TThreadLoad::Start(w.env, o);
}

} // namespace

// A download left half done (a crash, a failure) and taken up again with
// 重新下载: the partial file carries what it came from, so the rest is asked
// for with If-Range and the file ends whole; a file already whole on disk
// ends with the server's 416. Without a mark the file starts from 0.
TEST(ThreadLoad, ARedownloadResumesAMarkedPartialFile) {
    struct Case {
        const char* name;
        size_t onDisk;
        bool marked;
        std::string firstRequestRange; // "" for none
    };
    const Case cases[] = {
        {"half", kHalf, true, "Range: bytes=" + std::to_string(kHalf) + "-"},
        {"whole", kOld.size(), true, "Range: bytes=" + std::to_string(kOld.size()) + "-"},
        {"no mark", kHalf, false, ""},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        ScriptedServer* self = nullptr;
        ScriptedServer server([&](ScriptedConnection& c, int) {
            const std::string head = c.ReadHead();
            self->RecordHead(head);
            if (head.find("\r\nRange: bytes=" + std::to_string(kOld.size()) + "-") !=
                std::string::npos)
                c.Send("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
                       std::to_string(kOld.size()) + "\r\nContent-Length: 0\r\n\r\n");
            else if (head.find("\r\nRange: ") != std::string::npos)
                c.Send(Part206(kOld, kHalf, kOld.size()));
            else
                c.Send(Head200(kOld, "\"v1\"") + kOld);
            c.WaitForPeerClose();
        });
        self = &server;
        TaskWorld w;
        ::mkdir(w.Downloads().c_str(), 0755);
        const std::string path = w.Downloads() + "game.jar";
        WriteFile(path, kOld.substr(0, t.onDisk));
        const std::string url = server.Url("/game.jar");
        if (t.marked) {
            ASSERT_TRUE(WritePartialMark(path, {url, int64_t(kOld.size()), "\"v1\""}));
        }
        StartRedownload(w, path, url);
        ASSERT_TRUE(w.WaitIdle());
        EXPECT_EQ(w.Record().State, records::fsToSend);
        EXPECT_TRUE(ReadFile(path) == kOld);
        EXPECT_FALSE(ReadPartialMark(path)); // whole: nothing left to resume
        const auto heads = server.Heads();
        ASSERT_EQ(heads.size(), 1u);
        if (t.firstRequestRange.empty()) {
            EXPECT_EQ(heads[0].find("Range:"), std::string::npos) << heads[0];
        } else {
            EXPECT_TRUE(Has(heads[0], t.firstRequestRange)) << heads[0];
            EXPECT_TRUE(Has(heads[0], "If-Range: \"v1\"")) << heads[0];
        }
    }
}

// The mark a download leaves on its partial file while it runs.
TEST(ThreadLoad, APartialFileIsMarkedWithWhatItCameFrom) {
    platform::WaitableEvent received(true);
    ScriptedServer server([&](ScriptedConnection& c, int) {
        c.ReadHead();
        c.Send(Head200(kOld, "\"v1\"") + kOld.substr(0, kHalf));
        c.WaitForPeerClose(10000);
    });
    TaskWorld w;
    const std::string url = server.Url("/marked.jar");
    TThreadLoad::Start(w.env, OrderFor(w, url));
    const std::string path = w.Downloads() + "marked.jar";
    ASSERT_TRUE(test::PumpUntil([&] { return ReadPartialMark(path).has_value(); }));
    EXPECT_EQ(*ReadPartialMark(path), (PartialMark{url, int64_t(kOld.size()), "\"v1\""}));
}

// A marked partial file whose download starts again from 0 under an
// answer with no validator loses its old mark: nothing could later ask for
// the rest of the old version after the bytes of the new one.
TEST(ThreadLoad, AFileStartedAgainWithoutAValidatorLosesItsMark) {
    ScriptedServer server([&](ScriptedConnection& c, int) {
        c.ReadHead();
        c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kNew.size()) + "\r\n\r\n" +
               kNew.substr(0, kHalf));
        c.WaitForPeerClose(10000);
    });
    TaskWorld w;
    ::mkdir(w.Downloads().c_str(), 0755);
    const std::string path = w.Downloads() + "game.jar";
    const std::string url = server.Url("/game.jar");
    WriteFile(path, kOld.substr(0, kHalf));
    ASSERT_TRUE(WritePartialMark(path, {url, int64_t(kOld.size()), "\"v1\""}));
    StartRedownload(w, path, url);
    EXPECT_TRUE(test::PumpUntil([&] { return ReadFile(path) == kNew.substr(0, kHalf); }));
    EXPECT_TRUE(test::PumpUntil([&] { return !ReadPartialMark(path).has_value(); }));
}

// Against the real nginx: a marked partial file resumes with a 206 while
// the server's file is the one it came from, and after the file changed,
// nginx's own If-Range handling sends the whole new file. A blank in the
// address goes escaped, in the probe and in the download.
TEST(ThreadLoad, ResumesAgainstNginxOnlyWhileItsFileIsTheSame) {
    if (test::FindProgram("nginx").empty()) GTEST_SKIP() << "nginx is not installed";
    test::TempDir root;
    ::chmod(root.Path().c_str(), 0755);
    ::mkdir((root / "files").c_str(), 0755);
    const std::string served = root / "files/game.jar";
    WriteFile(served, kOld);
    test::NginxPeer nginx(root.Path());
    ASSERT_TRUE(nginx.Running());
    const std::string url = nginx.Url("/files/game.jar");
    const auto etag = [&] {
        const auto a = ParseProbeAddress(url);
        const auto head = ExchangeHead(*a, {});
        return head ? ParseResponseFields(*head).ETag : std::string();
    };
    const std::string v1 = etag();
    ASSERT_FALSE(v1.empty());

    TaskWorld w;
    ::mkdir(w.Downloads().c_str(), 0755);
    const std::string path = w.Downloads() + "game.jar";
    const auto redownload = [&](size_t record) {
        const std::string line =
            records::NewTaskLine("G", path, records::fsDownloadFailed, url, "", "200K", "");
        {
            std::lock_guard lock(records::TaskLock());
            w.lists.CurrentList.push_back(line);
        }
        TaskOrder o = OrderFor(w, url, "game.jar");
        o.RecordLine = line;
        TThreadLoad::Start(w.env, o);
        EXPECT_TRUE(w.WaitIdle());
        EXPECT_EQ(w.Record(record).State, records::fsToSend);
    };
    // Bytes on disk that are not the server's show that only the rest came.
    const std::string mine(kHalf, 'm');
    WriteFile(path, mine);
    ASSERT_TRUE(WritePartialMark(path, {url, int64_t(kOld.size()), v1}));
    redownload(0);
    EXPECT_TRUE(ReadFile(path) == mine + kOld.substr(kHalf));

    // The file changes on the server (another length, another time).
    WriteFile(served, kNew);
    struct timeval later[2] = {{2000000000, 0}, {2000000000, 0}};
    ::utimes(served.c_str(), later);
    ASSERT_NE(etag(), v1);
    WriteFile(path, mine);
    ASSERT_TRUE(WritePartialMark(path, {url, int64_t(kOld.size()), v1}));
    redownload(1);
    EXPECT_TRUE(ReadFile(path) == kNew);

    // A blank in the name.
    WriteFile(root / "files/my song.mp3", kOld.substr(0, 5000));
    const std::string spaced = nginx.Url("/files/my song.mp3");
    EXPECT_EQ(ResolveUrl(spaced, w.env.Probe), spaced);
    TThreadLoad::Start(w.env, OrderFor(w, spaced));
    ASSERT_TRUE(w.WaitIdle());
    EXPECT_EQ(w.Record(2).State, records::fsToSend);
    EXPECT_TRUE(ReadFile(w.Downloads() + "my song.mp3") == kOld.substr(0, 5000));
}
