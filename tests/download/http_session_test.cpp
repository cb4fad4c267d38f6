// HTTP downloads against a scripted server: exact request bytes, heads and
// chunk lines in pieces, faults, and every file compared byte for byte.

#include "download/download_run.h"
#include "download/engine/local_file.h"
#include "platform/file_io.h"
#include "platform/socket_errors.h"
#include "platform/waitable_event.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

#include <ctime>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace tumoli;
using namespace tumoli::test;
using download::DownloadSettings;

namespace {

std::string OkHead(size_t length, const std::string& extra = "") {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n" + extra + "\r\n";
}

std::string Today() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    return std::to_string(tm.tm_year + 1900) + "%2D" + std::to_string(tm.tm_mon + 1) + "%2D" +
           std::to_string(tm.tm_mday);
}

// The lines after Cookie of a request with the default settings.
const std::string kDefaultHeadTail =
    "Accept: */*\r\n"
    "User-Agent: Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\n"
    "Pragma: no-cache\r\n"
    "Cache-Control: no-cache\r\n"
    "Connection: Keep-Alive\r\n"
    "\r\n";

// Serves `body` to every request with the head given.
ScriptedServer::Script Serve(std::string head, std::string body, ScriptedServer** self) {
    return [=](ScriptedConnection& c, int) {
        (*self)->RecordHead(c.ReadHead());
        c.Send(head);
        c.Send(body);
        c.WaitForPeerClose(3000);
    };
}

} // namespace

TEST(HttpDownload, PlainFileWithTheExactRequest) {
    TempDir dir;
    const std::string body = TestPattern(300000);
    ScriptedServer* self = nullptr;
    ScriptedServer server(Serve(
        OkHead(body.size(), "Last-Modified: Wed, 21 Oct 2015 07:28:00 GMT\r\n"), body, &self));
    self = &server;
    DownloadRun run;
    run.c.StartDownload(server.Url("/res/a b~.mp3"), dir / "out/a.mp3", false, 0);
    ASSERT_TRUE(run.Finish());
    EXPECT_EQ(ReadFile(dir / "out/a.mp3"), body);
    const std::string port = std::to_string(server.Port());
    ASSERT_EQ(server.Heads().size(), 1u);
    EXPECT_EQ(server.Heads()[0], "GET /res/a%20b%7E.mp3 HTTP/1.1\r\n"
                                 "Host: 127.0.0.1:" +
                                     port +
                                     "\r\n"
                                     "Cookie: iscookies=0; hnol%5Fdate=" +
                                     Today() + "\r\n" + kDefaultHeadTail);
    EXPECT_EQ(run.events, (std::vector<std::string>{"linked", "completed"}));
    EXPECT_GE(run.getData, 1);
    EXPECT_EQ(run.c.FileLength(), static_cast<int32_t>(body.size()));
    EXPECT_EQ(run.c.Progress(), static_cast<int32_t>(body.size()));
    EXPECT_EQ(run.c.Last_Modified(), "2015-10-21 07:28:00");
    EXPECT_EQ(run.c.ContentFilename(), "a b~.mp3");
    // Status texts in their order: resolving, resolved, socket, connecting,
    // the request (1) and the head with the start of data (2).
    ASSERT_GE(run.messages.size(), 6u);
    EXPECT_EQ(run.messages[0], "0:Resolving 127.0.0.1 IP...");
    EXPECT_EQ(run.messages[1], "0:Resolved 127.0.0.1 IP:127.0.0.1");
    EXPECT_EQ(run.messages[2], "0:Creating socket...");
    EXPECT_EQ(run.messages[3], "0:Connecting to127.0.0.1 ...");
    EXPECT_EQ(run.messages[4].rfind("1:GET /res/a%20b%7E.mp3 HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(run.messages[5],
              "2:HTTP/1.1 200 OK\r\nContent-Length: 300000\r\n"
              "Last-Modified: Wed, 21 Oct 2015 07:28:00 GMT\r\nDownloading...\r\n");
}

TEST(HttpDownload, HeadAndChunkLinesSplitAcrossSends) {
    TempDir dir;
    const std::string data = TestPattern(70000, 7);
    std::string chunked;
    for (size_t i = 0; i < data.size(); i += 9000) {
        const size_t n = std::min<size_t>(9000, data.size() - i);
        char size[16];
        std::snprintf(size, sizeof size, "%zx", n);
        chunked +=
            std::string(size) + (i == 0 ? ";name=value" : "") + "\r\n" + data.substr(i, n) + "\r\n";
    }
    chunked += "0\r\n\r\n";
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"
                             "Content-Disposition: attachment; filename=song.mp3\r\n\r\n";
    for (size_t piece : {1u, 3u, 7u, 4096u}) {
        ScriptedServer server([&](ScriptedConnection& c, int) {
            c.ReadHead();
            // Small pieces with pauses make every split reach the engine.
            c.SendInPieces(head, piece, piece < 8 ? 1 : 0);
            c.SendInPieces(chunked, piece < 8 ? 997 : piece, 1);
            c.WaitForPeerClose(3000);
        });
        DownloadRun run;
        const std::string out = dir / ("c" + std::to_string(piece));
        run.c.StartDownload(server.Url("/x"), out, false, 0);
        ASSERT_TRUE(run.Finish()) << piece;
        EXPECT_EQ(run.events.back(), "completed") << piece;
        EXPECT_TRUE(ReadFile(out) == data) << piece;
        EXPECT_EQ(run.c.ContentFilename(), "song.mp3");
    }
}

TEST(HttpDownload, ContinueAnswersBeforeTheRealHead) {
    TempDir dir;
    for (bool together : {true, false}) {
        ScriptedServer server([&](ScriptedConnection& c, int) {
            c.ReadHead();
            c.Send("HTTP/1.1 100 Continue\r\n\r\n");
            if (!together) std::this_thread::sleep_for(std::chrono::milliseconds(30));
            c.Send(OkHead(5) + "hello");
            c.WaitForPeerClose(3000);
        });
        DownloadRun run;
        run.c.StartDownload(server.Url("/x"), dir / "f", true, 0);
        ASSERT_TRUE(run.Finish());
        EXPECT_EQ(run.events.back(), "completed");
        EXPECT_EQ(ReadFile(dir / "f"), "hello");
    }
}

TEST(HttpDownload, ErrorsWithTheirNumbersAndTexts) {
    TempDir dir;
    struct Case {
        std::string answer;
        std::string error;
    };
    const Case cases[] = {
        {"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 4\r\n\r\nbusy",
         "error 503 Service Unavailable"},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", "error 404 Not Found"},
        {"HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n", "error 302 Found"}, // no location
        {"HTTP/1.1 204 No Content\r\n\r\n", "error 204 No Content"},
        // 204 and 205 end at their head: what follows is not theirs.
        {"HTTP/1.1 204 No Content\r\n\r\njunk", "error 204 No Content"},
        {"HTTP/1.1 205 Reset Content\r\n\r\njunk", "error 205 Reset Content"},
        {"SPDY/9 xyz\r\n\r\n", ErrorEvent(download::kErrUnnumberedAnswer, "SPDY/9 xyz")},
    };
    for (const auto& c : cases) {
        ScriptedServer server([&](ScriptedConnection& conn, int) {
            conn.ReadHead();
            conn.Send(c.answer);
            conn.WaitForPeerClose(3000);
        });
        DownloadRun run;
        run.c.StartDownload(server.Url("/x"), dir / "e", true, 0);
        ASSERT_TRUE(run.Finish()) << c.answer;
        EXPECT_EQ(run.events.back(), c.error);
        EXPECT_EQ(run.c.ErrID, std::stoi(c.error.substr(6)));
        EXPECT_EQ(run.c.Progress(), -1);    // an error status leaves the position at -1
        EXPECT_EQ(ReadFile(dir / "e"), ""); // nothing of an error answer reaches the file
    }
}

// A length no file can reach, announced to a resumed request: the body's
// end is where no position gets to, never past the largest number.
TEST(HttpDownload, ALengthBeyondAnyFileAtAResumeOffsetIsNoOverflow) {
    TempDir dir;
    WriteFile(dir / "r", std::string(100, 'a'));
    ScriptedServer server([&](ScriptedConnection& conn, int) {
        conn.ReadHead();
        conn.Send("HTTP/1.1 202 Accepted\r\nContent-Length: 9223372036854775807\r\n\r\nx");
        conn.WaitForPeerClose(3000);
    });
    DownloadRun run;
    run.c.StartDownload(server.Url("/x"), dir / "r", true, 100);
    ASSERT_TRUE(run.Finish());
    EXPECT_EQ(run.events.back(), "error 202 Accepted");
}

TEST(HttpDownload, RefusedAndUnknownHost) {
    TempDir dir;
    DownloadRun refused;
    const uint16_t port = ClosedLoopbackPort();
    refused.c.StartDownload("http://127.0.0.1:" + std::to_string(port) + "/x", dir / "r", true, 0);
    ASSERT_TRUE(refused.Finish());
    EXPECT_EQ(refused.events.back(),
              ErrorEvent(platform::WSAECONNREFUSED,
                         "Connection to127.0.0.1 failed:No connection could be made because the "
                         "target machine actively refused it."));

    DownloadRun unknown;
    unknown.c.StartDownload("http://no-such-host.invalid/x", dir / "u", true, 0);
    ASSERT_TRUE(unknown.Finish());
    EXPECT_EQ(unknown.events.back(),
              ErrorEvent(platform::WSAHOST_NOT_FOUND, "Resolve no-such-host.invalid IP failed!"));
}

TEST(HttpDownload, InvalidAddressesOpenNoFile) {
    TempDir dir;
    for (const char* url :
         {"mailto:x", "http://u:p@host", "http://host:99999/x", "http://host:port/x"}) {
        DownloadRun run;
        run.c.StartDownload(url, dir / "never", true, 0);
        ASSERT_EQ(run.events,
                  std::vector<std::string>{ErrorEvent(download::kErrInvalidUrl, "Invalid URL!")})
            << url;
        EXPECT_FALSE(platform::FileExists(dir / "never")) << url;
    }
}

TEST(HttpDownload, StallTimesOutAgainAndAgain) {
    TempDir dir;
    ScriptedServer server([&](ScriptedConnection& c, int) {
        c.ReadHead();
        c.Send(OkHead(10) + "12345");
        c.WaitForPeerClose(5000);
    });
    DownloadRun run;
    run.c.TimerOut = 300;
    run.c.StartDownload(server.Url("/x"), dir / "s", true, 0);
    const std::string timedOut = ErrorEvent(download::kErrTimedOut, "Time out!");
    ASSERT_TRUE(run.PumpUntil([&] { return run.Count(timedOut) == 2; }, 5000));
    EXPECT_EQ(run.events.back(), timedOut);
    EXPECT_EQ(run.c.ErrID, download::kErrTimedOut);
    EXPECT_EQ(run.Count("completed"), 0);
    run.c.StopDownload();
}

TEST(HttpDownload, NoTimeOutTimerWhenTimerOutIsZero) {
    TempDir dir;
    ScriptedServer server([&](ScriptedConnection& c, int) {
        c.ReadHead();
        c.Send(OkHead(10) + "12345");
        c.WaitForPeerClose(2000);
    });
    DownloadRun run;
    run.c.TimerOut = 0;
    run.c.StartDownload(server.Url("/x"), dir / "s", true, 0);
    run.Settle(600);
    EXPECT_EQ(run.Count("error"), 0);
    run.c.StopDownload();
}

TEST(HttpDownload, ResetMidBody) {
    TempDir dir;
    platform::WaitableEvent received(true);
    ScriptedServer server([&](ScriptedConnection& c, int) {
        c.ReadHead();
        c.Send(OkHead(100000) + TestPattern(1000));
        received.Wait(5000); // the reset must not overtake the bytes
        c.Reset();
    });
    DownloadRun run;
    run.c.OnGetData = [&](download::TkxDownload&) {
        ++run.getData;
        received.Set();
    };
    run.c.StartDownload(server.Url("/x"), dir / "r", true, 0);
    ASSERT_TRUE(run.Finish());
    run.Settle(150);
    // The error with the close, then the close itself.
    EXPECT_EQ(run.events,
              (std::vector<std::string>{
                  "linked",
                  ErrorEvent(platform::WSAECONNRESET,
                             "An existing connection was forcibly closed by the remote host."),
                  "killlink"}));
    EXPECT_EQ(run.Count("completed"), 0);
    EXPECT_EQ(ReadFile(dir / "r"), TestPattern(1000));
}

TEST(HttpDownload, ResumeWithRangeAnd206) {
    TempDir dir;
    const std::string body = TestPattern(1500, 3);
    WriteFile(dir / "f", body.substr(0, 600));
    ScriptedServer* self = nullptr;
    ScriptedServer server(Serve("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes "
                                "1000-1499/1500\r\nContent-Length: 500\r\n\r\n",
                                body.substr(1000), &self));
    self = &server;
    DownloadRun run;
    run.c.Set(&DownloadSettings::IfRange, "\"v1\"");
    run.c.Set(&DownloadSettings::KnownLength, int64_t{1500});
    // The file is 600 bytes: it grows with zeros to 1000, then takes the rest.
    run.c.StartDownload(server.Url("/x"), dir / "f", true, 1000);
    ASSERT_TRUE(run.Finish());
    EXPECT_EQ(run.events.back(), "completed");
    EXPECT_NE(server.Heads()[0].find("\r\nRange: bytes=1000-\r\nIf-Range: \"v1\"\r\n"),
              std::string::npos);
    EXPECT_EQ(run.c.FileLength(), 1500);
    EXPECT_EQ(ReadFile(dir / "f"),
              body.substr(0, 600) + std::string(400, '\0') + body.substr(1000));
}

TEST(HttpDownload, AServerThatIgnoresRangeStartsTheFileAgain) {
    TempDir dir;
    const std::string body = TestPattern(5000, 4);
    WriteFile(dir / "f", std::string(1000, 'x'));
    ScriptedServer* self = nullptr;
    ScriptedServer server(Serve(OkHead(body.size()), body, &self));
    self = &server;
    DownloadRun run;
    run.c.StartDownload(server.Url("/x"), dir / "f", true, 1000);
    ASSERT_TRUE(run.Finish());
    EXPECT_EQ(run.events.back(), "completed");
    EXPECT_TRUE(ReadFile(dir / "f") == body);
    EXPECT_EQ(run.c.FileLength(), 5000);
}

TEST(HttpDownload, AppendWithoutSeekToStart) {
    TempDir dir;
    WriteFile(dir / "f", "0123456789");
    ScriptedServer* self = nullptr;
    ScriptedServer server(Serve(OkHead(3), "abc", &self));
    self = &server;
    DownloadRun run;
    run.c.StartDownload(server.Url("/x"), dir / "f", false, 0);
    ASSERT_TRUE(run.Finish());
    EXPECT_EQ(ReadFile(dir / "f"), "0123456789abc");
}

TEST(HttpDownload, UnknownLengthEndsWithTheConnection) {
    TempDir dir;
    const std::string body = TestPattern(20000, 5);
    ScriptedServer server([&](ScriptedConnection& c, int) {
        c.ReadHead();
        c.Send("HTTP/1.0 200 OK\r\n\r\n" + body);
        c.Close();
    });
    DownloadRun run;
    run.c.StartDownload(server.Url("/x"), dir / "f", true, 0);
    ASSERT_TRUE(run.Finish());
    EXPECT_EQ(run.events, (std::vector<std::string>{"linked", "killlink", "completed"}));
    EXPECT_TRUE(ReadFile(dir / "f") == body);
    // The bar's maximum followed the byte count; its position stayed 0.
    EXPECT_EQ(run.c.Display().Max, static_cast<int64_t>(body.size()));
    EXPECT_EQ(run.c.Display().Position, 0);
}

TEST(HttpDownload, CompletionReportedTwiceFiresOnceAfterADelay) {
    TempDir dir;
    ScriptedServer server([&](ScriptedConnection& c, int) {
        c.ReadHead();
        c.Send(OkHead(4) + "data");
        c.Close(); // the close reports completion a second time
    });
    DownloadRun run;
    run.c.AutoCloseLink = false;
    run.c.StartDownload(server.Url("/x"), dir / "f", true, 0);
    const uint64_t start = platform::TickCount64();
    ASSERT_TRUE(
        run.PumpUntil([&] { return run.Count("killlink") == 1 && run.Count("completed") == 1; }));
    run.Settle(300);
    EXPECT_EQ(run.Count("completed"), 1);
    EXPECT_GE(run.completedAt - start, 90u);
}

// A kept-alive connection may carry more than the answer: a pipelined next
// answer or a server's stray bytes, in the body's own segment or after it.
// The file holds the body and nothing past its length or its last chunk,
// whichever way the body is read (into the head's block, spliced, or read
// after the completion).
TEST(HttpDownload, BytesPastTheBodyAreNeverWritten) {
    TempDir dir;
    const std::string junk = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\njunk!";
    const std::string small = TestPattern(3000, 21), large = TestPattern(300000, 22);
    const std::string chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    struct Case {
        std::string name;
        std::string answer; // sent in one write, the junk right behind it
        std::string file;
        bool junkAfterCompletion = false;
        int64_t resumeAt = 0;
    };
    const std::vector<Case> cases = {
        {"small", OkHead(small.size()) + small, small},
        {"large", OkHead(large.size()) + large, large},
        {"after completion", OkHead(small.size()) + small, small, true},
        {"large after completion", OkHead(large.size()) + large, large, true},
        {"chunked", chunkedHead + "bb8\r\n" + small + "\r\n0\r\n\r\n", small},
        {"resumed",
         "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1000-2999/3000\r\n"
         "Content-Length: 2000\r\n\r\n" +
             small.substr(1000),
         small, false, 1000},
    };
    for (const Case& k : cases) {
        platform::WaitableEvent completed(true);
        ScriptedServer server([&](ScriptedConnection& c, int) {
            c.ReadHead();
            if (k.junkAfterCompletion) {
                c.Send(k.answer);
                completed.Wait(10000);
                c.Send(junk);
                c.Close();
                return;
            }
            c.Send(k.answer + junk);
            c.WaitForPeerClose(3000);
        });
        const std::string out = dir / k.name;
        WriteFile(out, small.substr(0, static_cast<size_t>(k.resumeAt)));
        DownloadRun run;
        run.c.AutoCloseLink = !k.junkAfterCompletion;
        run.c.StartDownload(server.Url("/x"), out, true, k.resumeAt);
        ASSERT_TRUE(run.Finish()) << k.name;
        EXPECT_EQ(run.events.back(), "completed") << k.name;
        if (k.junkAfterCompletion) {
            completed.Set();
            EXPECT_TRUE(run.PumpUntil([&] { return run.Count("killlink") == 1; })) << k.name;
            EXPECT_EQ(run.Count("completed"), 1) << k.name;
            EXPECT_EQ(run.Count("error"), 0) << k.name;
        }
        const std::string got = ReadFile(out);
        EXPECT_EQ(got.size(), k.file.size()) << k.name;
        EXPECT_TRUE(got == k.file) << k.name;
    }
}

TEST(HttpDownload, EmptyBodiesComplete) {
    TempDir dir;
    for (const std::string& answer :
         {OkHead(0),
          std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n")}) {
        ScriptedServer server([&](ScriptedConnection& c, int) {
            c.ReadHead();
            c.Send(answer);
            c.WaitForPeerClose(3000);
        });
        DownloadRun run;
        run.c.StartDownload(server.Url("/x"), dir / "empty", true, 0);
        ASSERT_TRUE(run.Finish()) << answer;
        EXPECT_EQ(run.events.back(), "completed") << answer;
        EXPECT_EQ(run.getData, 1);
        EXPECT_EQ(ReadFile(dir / "empty"), "");
    }
}

TEST(HttpDownload, RedirectsAreFollowedAndBounded) {
    TempDir dir;
    const std::string body = TestPattern(4000, 6);
    ScriptedServer target([&](ScriptedConnection& c, int) {
        c.ReadHead();
        c.Send(OkHead(body.size()) + body);
        c.WaitForPeerClose(3000);
    });
    ScriptedServer first([&](ScriptedConnection& c, int) {
        c.ReadHead();
        c.Send("HTTP/1.1 302 Found\r\nLocation: " + target.Url("/real.bin") +
               "\r\nContent-Length: 0\r\n\r\n");
        c.WaitForPeerClose(3000);
    });
    DownloadRun run;
    run.c.StartDownload(first.Url("/x"), dir / "f", true, 0);
    ASSERT_TRUE(run.Finish());
    EXPECT_EQ(run.events, (std::vector<std::string>{"linked", "redirect " + target.Url("/real.bin"),
                                                    "linked", "completed"}));
    EXPECT_TRUE(ReadFile(dir / "f") == body);
    EXPECT_EQ(run.c.Session()->URL(), target.Url("/real.bin"));

    ScriptedServer* loopSelf = nullptr;
    ScriptedServer loop([&](ScriptedConnection& c, int) {
        c.ReadHead();
        c.Send("HTTP/1.1 301 Moved\r\nLocation: " + loopSelf->Url("/again") + "\r\n\r\n");
        c.WaitForPeerClose(3000);
    });
    loopSelf = &loop;
    DownloadRun looping;
    looping.c.StartDownload(loop.Url("/x"), dir / "l", true, 0);
    ASSERT_TRUE(looping.Finish());
    EXPECT_EQ(looping.events.back(),
              ErrorEvent(download::kErrTooManyRedirects, "Too many redirects!"));
    EXPECT_EQ(looping.Count("redirect"), download::kMaxRedirects);

    ScriptedServer elsewhere([&](ScriptedConnection& c, int) {
        c.ReadHead();
        c.Send("HTTP/1.1 302 Found\r\nLocation: gopher://elsewhere.example/x\r\n\r\n");
        c.WaitForPeerClose(3000);
    });
    DownloadRun other;
    other.c.StartDownload(elsewhere.Url("/x"), dir / "h", true, 0);
    ASSERT_TRUE(other.Finish());
    EXPECT_EQ(other.events.back(), ErrorEvent(download::kErrInvalidUrl, "Invalid URL!"));
}

TEST(HttpDownload, CredentialsAreSentButNeverShown) {
    TempDir dir;
    ScriptedServer* self = nullptr;
    ScriptedServer server(Serve(OkHead(1), "x", &self));
    self = &server;
    DownloadRun run;
    const std::string url = "http://alice:s3cret@127.0.0.1:" + std::to_string(server.Port()) + "/f";
    run.c.StartDownload(url, dir / "f", true, 0);
    ASSERT_TRUE(run.Finish());
    EXPECT_NE(server.Heads()[0].find("\r\nAuthorization: Basic YWxpY2U6czNjcmV0\r\n"),
              std::string::npos);
    EXPECT_TRUE(run.c.Get(&DownloadSettings::UseHttpUser));
    EXPECT_EQ(run.c.Get(&DownloadSettings::HttpUserName), "alice");
    for (const auto& m : run.messages)
        EXPECT_EQ(m.find("YWxpY2U6czNjcmV0"), std::string::npos) << m;
}

TEST(HttpDownload, ProxyRequestAndTooLongRequest) {
    TempDir dir;
    ScriptedServer* self = nullptr;
    ScriptedServer proxy(Serve(OkHead(2), "ok", &self));
    self = &proxy;
    DownloadRun run;
    run.c.Set(&DownloadSettings::UseProxy, true);
    run.c.Set(&DownloadSettings::ProxyServer, std::string("127.0.0.1"));
    run.c.Set(&DownloadSettings::ProxyPort, static_cast<int32_t>(proxy.Port()));
    run.c.Set(&DownloadSettings::UseProxyUser, true);
    run.c.Set(&DownloadSettings::ProxyUserName, std::string("p"));
    run.c.Set(&DownloadSettings::ProxyPassword, std::string("q"));
    run.c.StartDownload("ftp://files.example/pub/a.zip", dir / "f", true, 0);
    ASSERT_TRUE(run.Finish());
    EXPECT_EQ(run.events.back(), "completed");
    EXPECT_EQ(proxy.Heads()[0].substr(0, 101), "GET ftp://files.example/pub/a.zip HTTP/1.1\r\n"
                                               "Proxy-Authorization: Basic cDpx\r\n"
                                               "Host: files.example:21\r\n");
    EXPECT_FALSE(run.c.Get(&DownloadSettings::UseFtp));

    DownloadRun big;
    big.c.Set(&DownloadSettings::Body, std::string(300000, 'b'));
    big.c.Set(&DownloadSettings::PostBody, true);
    ScriptedServer server([&](ScriptedConnection& c, int) { c.WaitForPeerClose(3000); });
    big.c.StartDownload(server.Url("/post"), dir / "p", true, 0);
    ASSERT_TRUE(big.Finish());
    EXPECT_EQ(big.events.back().rfind(ErrorEvent(platform::WSAEMSGSIZE, ""), 0), 0u);
}

TEST(HttpDownload, ManySimultaneousDownloadsOnOneThread) {
    TempDir dir;
    const std::string body = TestPattern(50000, 9);
    ScriptedServer* self = nullptr;
    ScriptedServer server(Serve(OkHead(body.size()), body, &self));
    self = &server;
    // Connections are served one after another; each download still has to
    // wait its turn on the same loop without disturbing the others.
    std::vector<std::unique_ptr<DownloadRun>> runs;
    for (int i = 0; i < 5; ++i) {
        runs.push_back(std::make_unique<DownloadRun>());
        runs.back()->c.StartDownload(server.Url("/x"), dir / ("m" + std::to_string(i)), true, 0);
    }
    ASSERT_TRUE(runs[0]->PumpUntil(
        [&] {
            return std::all_of(runs.begin(), runs.end(), [](const auto& r) { return r->Ended(); });
        },
        15000));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(runs[i]->events.back(), "completed");
        EXPECT_TRUE(ReadFile(dir / ("m" + std::to_string(i))) == body);
    }
}

namespace {
class FixedCookies : public download::CookieSource {
public:
    std::string CookieFor(const std::string& url) override {
        asked.push_back(url);
        return "sid=42; theme=dark";
    }
    std::vector<std::string> asked;
};
} // namespace

TEST(HttpDownload, CookiesComeFromTheCookieSource) {
    TempDir dir;
    ScriptedServer* self = nullptr;
    ScriptedServer server(Serve(OkHead(1), "x", &self));
    self = &server;
    FixedCookies cookies;
    DownloadRun run;
    run.c.Cookies = &cookies;
    run.c.StartDownload(server.Url("/files/f?id=1"), dir / "f", true, 0);
    ASSERT_TRUE(run.Finish());
    EXPECT_EQ(cookies.asked, std::vector<std::string>{"http://127.0.0.1/files/f?id=1"});
    EXPECT_NE(server.Heads()[0].find("\r\nCookie: sid=42; theme=dark\r\n"), std::string::npos);
}

TEST(HttpDownload, EveryErrorIsFollowedByOnError2) {
    TempDir dir;
    DownloadRun run;
    int error2 = 0;
    run.c.OnError2 = [&](download::TkxDownload&) { ++error2; };
    run.c.StartDownload("mailto:x", dir / "f", true, 0);
    run.c.StartDownload("http://no-such-host.invalid/", dir / "f", true, 0);
    EXPECT_EQ(run.Count("error"), 2);
    EXPECT_EQ(error2, 2);
    EXPECT_EQ(run.c.ErrID, platform::WSAHOST_NOT_FOUND);
}

TEST(DownloadComponent, PropertiesWithoutASession) {
    download::TkxDownload c;
    EXPECT_EQ(c.FileLength(), 0);
    EXPECT_EQ(c.Progress(), 0);
    EXPECT_FALSE(c.IsLinked());
    EXPECT_EQ(c.ContentFilename(), "");
    EXPECT_EQ(c.Last_Modified(), "");
    EXPECT_EQ(c.Kind(), download::pkDefault);
    EXPECT_EQ(c.Get(&DownloadSettings::FtpUserName), "anonymous");
    EXPECT_EQ(c.Get(&DownloadSettings::User_Agent),
              "Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)");
    EXPECT_EQ(c.Get(&DownloadSettings::Connection), "Keep-Alive");
    EXPECT_EQ(c.Get(&DownloadSettings::ProxyPort), 80);
    EXPECT_TRUE(c.Get(&DownloadSettings::FtpPASVMode));
    EXPECT_EQ(c.TimerOut, 60000);
    EXPECT_TRUE(c.AutoCloseLink);
    c.SetKind(download::pkPie);
    EXPECT_EQ(c.Kind(), download::pkPie);
    EXPECT_EQ(c.Win32ProgressHwnd(), 0);
    c.SetKind(download::pkDefault);
    EXPECT_EQ(c.Display().Max, 100);
}

TEST(HttpDownload, SettingsReadBackFromTheSession) {
    TempDir dir;
    ScriptedServer* self = nullptr;
    ScriptedServer server(Serve(OkHead(3), "abc", &self));
    self = &server;
    DownloadRun run;
    run.c.StartDownload(server.Url("/dir/file.mp3"), dir / "f", true, 0);
    ASSERT_TRUE(run.Finish());
    EXPECT_EQ(run.c.Get(&DownloadSettings::Server), "127.0.0.1");
    EXPECT_EQ(run.c.Get(&DownloadSettings::Port), server.Port());
    EXPECT_EQ(run.c.Get(&DownloadSettings::FilePath), "/dir/file.mp3");
    EXPECT_EQ(run.c.Get(&DownloadSettings::LocalFile), dir / "f");
    EXPECT_FALSE(run.c.Get(&DownloadSettings::UseFtp));
    // A write reaches the running session at once.
    run.c.Set(&DownloadSettings::Referer, std::string("http://portal/"));
    EXPECT_EQ(run.c.Session()->Settings().Referer, "http://portal/");
}

TEST(HttpDownload, TheReceiveStateIsTracedByName) {
    TempDir dir;
    struct Case {
        std::string answer;
        std::vector<std::string> trace;
    };
    const Case cases[] = {
        {OkHead(5) + "hello", {"http Head>Discard", "http Discard>Body"}},
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
         "5\r\nhello\r\n0\r\n\r\n",
         {"http Head>Discard", "http Discard>ChunkedBody"}},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope", {"http Head>Discard"}},
    };
    for (const auto& c : cases) {
        ScriptedServer server([&](ScriptedConnection& conn, int) {
            conn.ReadHead();
            conn.Send(c.answer);
            conn.WaitForPeerClose(3000);
        });
        DownloadRun run;
        std::vector<std::string> trace;
        run.c.Trace = [&](std::string_view machine, std::string_view from, std::string_view to) {
            trace.push_back(std::string(machine) + " " + std::string(from) + ">" + std::string(to));
        };
        run.c.StartDownload(server.Url("/x"), dir / "t", true, 0);
        ASSERT_TRUE(run.Finish()) << c.answer;
        EXPECT_EQ(trace, c.trace) << c.answer;
    }
}

TEST(HttpDownload, ASlowReaderGetsALongRequestByteForByte) {
    TempDir dir;
    // A cookie that makes the request about 190 KB, inside the 200,000
    // bytes a request may have.
    class LongCookie : public download::CookieSource {
    public:
        std::string CookieFor(const std::string&) override { return text; }
        std::string text = "big=";
    } cookies;
    for (size_t i = 0; cookies.text.size() < 190000; ++i)
        cookies.text += static_cast<char>('a' + i * 7 % 26);
    ScriptedServer* self = nullptr;
    ScriptedServer server(
        [&](ScriptedConnection& c, int) {
            c.ReadSlowly(1024, 1);
            self->RecordHead(c.ReadHead(10000));
            c.Send(OkHead(5) + "hello");
            c.WaitForPeerClose(3000);
        },
        ScriptedServer::Options{.receiveBuffer = 2048});
    self = &server;
    DownloadRun run;
    bool shrunk = false;
    run.c.OnLinked = [&](download::TkxDownload&) {
        run.events.push_back("linked");
        shrunk = ShrinkSendBufferOfConnectionTo(server.Port(), 4096);
    };
    run.c.Cookies = &cookies;
    run.c.StartDownload(server.Url("/long"), dir / "f", true, 0);
    ASSERT_TRUE(run.Finish(30000));
    ASSERT_TRUE(shrunk);
    EXPECT_EQ(run.events, (std::vector<std::string>{"linked", "completed"}));
    EXPECT_EQ(ReadFile(dir / "f"), "hello");
    const std::string expected =
        "GET /long HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
        "\r\nCookie: " + cookies.text + "\r\n" + kDefaultHeadTail;
    ASSERT_EQ(server.Heads().size(), 1u);
    const std::string got = server.Heads()[0];
    EXPECT_TRUE(got == expected)
        << "sizes " << got.size() << " and " << expected.size() << ", first difference at "
        << std::mismatch(got.begin(), got.end(), expected.begin(), expected.end()).first -
               got.begin();
}

TEST(HttpDownload, AConnectionThatEndsBeforeTheFileIsWholeIsLost) {
    TempDir dir;
    const std::string lost =
        ErrorEvent(download::kErrConnectionLost,
                   "Connection to 127.0.0.1 closed before the file was complete!");
    struct Case {
        std::string answer;
        std::string end;
    };
    const Case cases[] = {
        {OkHead(100000) + TestPattern(1000), lost},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", lost},
        {"HTTP/1.1 200 OK\r\nContent-Le", lost},       // no head yet
        {"HTTP/1.0 200 OK\r\n\r\nhello", "completed"}, // the end of an unknown length
        {"HTTP/1.0 200 OK\r\n\r\n", "completed"},      // an empty one too
    };
    for (const auto& c : cases) {
        ScriptedServer server([&](ScriptedConnection& conn, int) {
            conn.ReadHead();
            conn.Send(c.answer);
            conn.Close();
        });
        DownloadRun run;
        run.c.StartDownload(server.Url("/x"), dir / "f", true, 0);
        // Promptly: long before the minute of the time-out.
        ASSERT_TRUE(run.Finish(5000)) << c.answer;
        EXPECT_EQ(run.events.back(), c.end) << c.answer;
        EXPECT_EQ(run.Count("killlink"), 1) << c.answer;
        run.Settle(150);
        EXPECT_EQ(run.Count("completed"), c.end == "completed" ? 1 : 0) << c.answer;
    }
}

TEST(HttpDownload, StopDownloadInsideTheErrorOfACloseTouchesNothingAfterwards) {
    TempDir dir;
    platform::WaitableEvent received(true);
    ScriptedServer server([&](ScriptedConnection& c, int) {
        c.ReadHead();
        c.Send("HTTP/1.0 200 OK\r\n\r\n" + TestPattern(3000)); // ends with the connection
        // The reset comes once the body is in the file, not in its place.
        received.Wait(5000);
        c.Reset();
    });
    DownloadRun run;
    run.c.OnGetData = [&](download::TkxDownload&) {
        ++run.getData;
        received.Set();
    };
    std::vector<int> fresh; // sockets that may get the closed one's number
    run.c.OnError = [&](download::TkxDownload& c, int id, const std::string& text) {
        run.events.push_back(ErrorEvent(id, text));
        c.StopDownload();
        for (int i = 0; i < 4; ++i)
            fresh.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    };
    run.c.StartDownload(server.Url("/x"), dir / "f", true, 0);
    ASSERT_TRUE(run.Finish());
    run.Settle(300);
    EXPECT_EQ(run.events,
              (std::vector<std::string>{
                  "linked",
                  ErrorEvent(platform::WSAECONNRESET,
                             "An existing connection was forcibly closed by the remote host.")}));
    for (int fd : fresh) {
        linger l{};
        socklen_t len = sizeof l;
        ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_LINGER, &l, &len), 0);
        EXPECT_EQ(l.l_onoff, 0) << "a recycled descriptor was set to reset on close";
        ::close(fd);
    }
}

TEST(HttpDownload, RelativeRedirectsResolveAgainstTheCurrentAddress) {
    TempDir dir;
    struct Case {
        std::string location;
        std::string requestLine; // of the second request
    };
    const Case cases[] = {
        {"/a", "GET /a HTTP/1.1"},
        {"a", "GET /dir/sub/a HTTP/1.1"},
        {"../a", "GET /dir/a HTTP/1.1"},
        {"?q", "GET /dir/sub/page?q HTTP/1.1"},
        {"./b/../c?x=1#frag", "GET /dir/sub/c?x=1 HTTP/1.1"},
    };
    for (const auto& c : cases) {
        ScriptedServer* self = nullptr;
        ScriptedServer server([&](ScriptedConnection& conn, int index) {
            self->RecordHead(conn.ReadHead());
            if (index == 0)
                conn.Send("HTTP/1.1 302 Found\r\nLocation: " + c.location +
                          "\r\nContent-Length: 0\r\n\r\n");
            else
                conn.Send(OkHead(2) + "ok");
            conn.WaitForPeerClose(3000);
        });
        self = &server;
        DownloadRun run;
        run.c.StartDownload(server.Url("/dir/sub/page?old"), dir / "f", true, 0);
        ASSERT_TRUE(run.Finish()) << c.location;
        EXPECT_EQ(run.events.back(), "completed") << c.location;
        ASSERT_EQ(server.Heads().size(), 2u) << c.location;
        const std::string second = server.Heads()[1];
        EXPECT_EQ(second.substr(0, second.find("\r\n")), c.requestLine) << c.location;
    }
    // "//host/a" keeps the scheme and changes the server.
    ScriptedServer target(AnswerEach(OkHead(2) + "ok"));
    const std::string authority = "127.0.0.1:" + std::to_string(target.Port());
    ScriptedServer first(AnswerEach("HTTP/1.1 301 Moved\r\nLocation: //" + authority +
                                    "/a\r\nContent-Length: 0\r\n\r\n"));
    DownloadRun run;
    run.c.StartDownload(first.Url("/x"), dir / "g", true, 0);
    ASSERT_TRUE(run.Finish());
    EXPECT_EQ(run.Count("redirect http://" + authority + "/a"), 1);
    EXPECT_EQ(run.events.back(), "completed");
}

TEST(HttpDownload, CredentialsInAProxyRequestLineAreMasked) {
    TempDir dir;
    ScriptedServer* self = nullptr;
    ScriptedServer proxy(Serve(OkHead(2), "ok", &self));
    self = &proxy;
    DownloadRun run;
    run.c.Set(&DownloadSettings::UseProxy, true);
    run.c.Set(&DownloadSettings::ProxyServer, std::string("127.0.0.1"));
    run.c.Set(&DownloadSettings::ProxyPort, static_cast<int32_t>(proxy.Port()));
    run.c.StartDownload("http://alice:s3cret@files.example/a.zip", dir / "f", true, 0);
    ASSERT_TRUE(run.Finish());
    EXPECT_EQ(proxy.Heads()[0].rfind("GET http://alice:s3cret@files.example/a.zip HTTP/1.1\r\n", 0),
              0u);
    const auto sent = std::find_if(run.messages.begin(), run.messages.end(),
                                   [](const std::string& m) { return m.rfind("1:", 0) == 0; });
    ASSERT_NE(sent, run.messages.end());
    EXPECT_EQ(sent->rfind("1:GET http://********@files.example/a.zip HTTP/1.1\r\n", 0), 0u);
    for (const auto& m : run.messages)
        EXPECT_EQ(m.find("s3cret"), std::string::npos) << m;
}

TEST(HttpDownload, ASendThatWouldBlockWaitsWithoutSpinning) {
    TempDir dir;
    class LongCookie : public download::CookieSource {
    public:
        std::string CookieFor(const std::string&) override { return std::string(150000, 'c'); }
    } cookies;
    platform::WaitableEvent waiting(true);
    ScriptedServer server(
        [&](ScriptedConnection& c, int) {
            // Takes nothing until the request waits for the write notification.
            waiting.Wait(10000);
            c.ReadHead(10000);
            c.Send(OkHead(5) + "hello");
            c.WaitForPeerClose(3000);
        },
        ScriptedServer::Options{.receiveBuffer = 2048});
    DownloadRun run;
    run.c.OnLinked = [&](download::TkxDownload&) {
        run.events.push_back("linked");
        ShrinkSendBufferOfConnectionTo(server.Port(), 4096);
    };
    run.c.Cookies = &cookies;
    // Each time the session starts to wait for the write notification. A
    // session that armed it anew after every send that would block would be
    // told at once, try again, and spin through the whole wait.
    std::vector<std::string> send;
    run.c.Trace = [&](std::string_view machine, std::string_view from, std::string_view to) {
        if (machine != "send") return;
        send.push_back(std::string(from) + ">" + std::string(to));
        if (to == "Waiting") waiting.Set();
    };
    run.c.StartDownload(server.Url("/x"), dir / "f", true, 0);
    ASSERT_TRUE(run.Finish(20000));
    EXPECT_EQ(run.events.back(), "completed");
    EXPECT_EQ(send, (std::vector<std::string>{"Sent>Waiting", "Waiting>Sent"}));
}

// A part that does not continue the file on disk is never written after
// it: the file is emptied and the owner hears it must start again. A 416 at
// the end of the file completes it.
TEST(HttpDownload, ResumedAnswersAreCheckedBeforeAByteIsWritten) {
    struct Case {
        const char* name;
        std::string answer;
        int64_t known; // the length the file was announced with
        std::vector<std::string> events;
        std::string file;
    };
    const std::string body = TestPattern(1500, 6);
    const std::string mismatch =
        ErrorEvent(download::kErrResumeMismatch,
                   "The server's part does not fit the file on disk: starting again!");
    const Case cases[] = {
        {"another total",
         "HTTP/1.1 206 P\r\nContent-Range: bytes 1000-1999/2000\r\nContent-Length: 1000\r\n\r\n" +
             std::string(1000, 'n'),
         1500,
         {"linked", mismatch},
         ""},
        {"another offset",
         "HTTP/1.1 206 P\r\nContent-Range: bytes 0-1499/1500\r\nContent-Length: 1500\r\n\r\n" +
             body,
         1500,
         {"linked", mismatch},
         ""},
        {"the end already",
         "HTTP/1.1 416 R\r\nContent-Range: bytes */1000\r\n\r\n",
         1000,
         {"linked", "completed"},
         body.substr(0, 1000)},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        TempDir dir;
        WriteFile(dir / "f", body.substr(0, 1000));
        ScriptedServer server(AnswerEach(t.answer));
        DownloadRun run;
        run.c.Set(&DownloadSettings::KnownLength, t.known);
        run.c.StartDownload(server.Url("/x"), dir / "f", true, 1000);
        ASSERT_TRUE(run.Finish());
        run.Settle(150);
        EXPECT_EQ(run.events, t.events);
        EXPECT_TRUE(ReadFile(dir / "f") == t.file) << ReadFile(dir / "f").size();
    }
}
