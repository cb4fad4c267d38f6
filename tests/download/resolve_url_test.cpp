// The address probe: its address and reply rules as a table, then real
// exchanges with scripted servers (answers, redirects, silence, a close
// without a reply) and an address nothing listens on.

#include "download/engine/http_request.h"
#include "download/tasks/resolve_url.h"
#include "platform/monotonic_clock.h"
#include "platform/waitable_event.h"
#include "support/pump.h"
#include "support/scripted_server.h"

#include <atomic>
#include <gtest/gtest.h>

using namespace tumoli;
using namespace tumoli::download;
using test::ScriptedConnection;
using test::ScriptedServer;

namespace {

ProbeAddress Address(const std::string& text) {
    auto a = ParseProbeAddress(text);
    EXPECT_TRUE(a) << text;
    return a.value_or(ProbeAddress{});
}

// Short limits: the silent cases must not slow the suite down.
ProbeOptions Quick() {
    ProbeOptions o;
    o.ConnectTimeoutMs = 1000;
    o.ReplyTimeoutMs = 300;
    return o;
}

} // namespace

TEST(ProbeAddress, SplitsAndRefuses) {
    const ProbeAddress a = Address("  HTTP://Example.com:8080/dl/a.mp3?x=1#top \r\n");
    EXPECT_EQ(a.Address, "HTTP://Example.com:8080/dl/a.mp3?x=1#top");
    EXPECT_EQ(a.HostPart, "Example.com:8080");
    EXPECT_EQ(a.Host, "Example.com");
    EXPECT_EQ(a.Port, 8080);
    EXPECT_EQ(a.Path, "dl/a.mp3?x=1");

    const ProbeAddress bare = Address("h");
    EXPECT_EQ(bare.HostPart, "h");
    EXPECT_EQ(bare.Port, 80);
    EXPECT_EQ(bare.Path, "");

    const ProbeAddress v6 = Address("http://[::1]:81/x");
    EXPECT_EQ(v6.Host, "::1");
    EXPECT_EQ(v6.HostPart, "[::1]:81");
    EXPECT_EQ(v6.Port, 81);
    EXPECT_FALSE(v6.Tls);

    const ProbeAddress secure = Address("HTTPS://[2001:db8::1]/a.zip");
    EXPECT_TRUE(secure.Tls);
    EXPECT_EQ(secure.Host, "2001:db8::1");
    EXPECT_EQ(secure.HostPart, "[2001:db8::1]");
    EXPECT_EQ(secure.Port, 443);
    EXPECT_EQ(secure.Path, "a.zip");

    for (const char* bad :
         {"", "   ", "http://h/a\r\nX-Evil: 1", "http://h/a\nb", "http://h/a\tb",
          "http://h/a\x07"
          "b",
          "ftp://h/a.mp3", "https://h:0/", "http://h:0/", "http://h:65536/", "http://h:80x/",
          "http://h:/", "http:///a", "http://[::1/", "http://user@h/"})
        EXPECT_FALSE(ParseProbeAddress(bad)) << bad;
    EXPECT_FALSE(ParseProbeAddress(std::string("http://h/a\0b", 12)));
}

TEST(ProbeAddress, HeadRequestAsSent) {
    EXPECT_EQ(
        BuildHeadRequest(Address("http://h:81/dl/my song.mp3")),
        "HEAD /dl/my%20song.mp3 HTTP/1.1\r\n"
        "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
        "Pragma: no-cache\r\n"
        "Cache-Control: no-cache\r\n"
        "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; .NET CLR 1.0.3705)\r\n"
        "Host: h:81\r\n\r\n");
}

// The probe asks for the very target the download will: one encoder.
TEST(ProbeAddress, TheSameTargetAsTheDownload) {
    for (const char* path : {"dl/my song.mp3", "~u/\xC3\xBC.mp3?q=a b&x=\xC3\xA9", "a%20b"}) {
        const std::string head = BuildHeadRequest(Address(std::string("http://h/") + path));
        EXPECT_EQ(head.substr(0, head.find("\r\n")),
                  "HEAD " + EncodePath(std::string("/") + path) + " HTTP/1.1");
    }
}

TEST(ProbeAddress, TypedAddressesGetHttpAsInABrowser) {
    struct Case {
        const char* typed;
        const char* taken;
    };
    const Case cases[] = {
        {"www.x.cn/a.mp3", "http://www.x.cn/a.mp3"},
        {"  www.x.cn:8080/a.mp3 ", "http://www.x.cn:8080/a.mp3"},
        {"http://h/a", "http://h/a"},
        {"HTTPS://h/a", "HTTPS://h/a"},
        {"ftp://h/a", "ftp://h/a"},
        {"h/x?u=http://y", "http://h/x?u=http://y"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WithDefaultScheme(c.typed), c.taken) << c.typed;
}

TEST(ProbeReply, TargetsFromReplies) {
    const ProbeAddress a = Address("http://h:81/dl/sub/a.php?id=1");
    struct Case {
        const char* reply;
        const char* target;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\n", "http://h:81/dl/sub/a.php?id=1"},
        {"HTTP/1.1 204 No Content\r\nLocation: /x\r\n\r\n", "http://h:81/dl/sub/a.php?id=1"},
        {"HTTP/1.0 206 Partial\r\n\r\n", "http://h:81/dl/sub/a.php?id=1"},
        {"HTTP/1.1 302 Found\r\nLocation: http://o/x.mp3\r\n\r\n", "http://o/x.mp3"},
        {"HTTP/1.1 302 Found\r\nlocation:   HTTPS://o/x.mp3  \r\n\r\n", "HTTPS://o/x.mp3"},
        {"HTTP/1.1 301 Moved\r\nLOCATION: /files/a.mp3\r\n\r\n", "http://h:81/files/a.mp3"},
        {"HTTP/1.1 302 Found\r\nLocation: b.mp3\r\n\r\n", "http://h:81/dl/sub/b.mp3"},
        {"HTTP/1.1 302 Found\r\nLocation: ../up/c.mp3\r\n\r\n", "http://h:81/dl/up/c.mp3"},
        {"HTTP/1.1 302 Found\r\nLocation: //cdn/d.mp3\r\n\r\n", "http://cdn/d.mp3"},
        {"HTTP/1.1 302 Found\r\nLocation: ?id=2\r\n\r\n", "http://h:81/dl/sub/a.php?id=2"},
        {"HTTP/1.1 302 Found\nLocation: /lf.mp3\n\n", "http://h:81/lf.mp3"},
        {"HTTP/1.1 302 Found\r\nContent-Location: /no\r\n\r\n", ""},
        {"HTTP/1.1 302 Found\r\nLocation:\r\n\r\n", ""},
        {"HTTP/1.1 302 Found\r\nLocation: /a\x01"
         "b\r\n\r\n",
         ""},
        {"HTTP/1.1 404 Not Found\r\n\r\n", ""},
        {"HTTP/1.1 500 200 OK\r\n\r\n", ""}, // "200 OK" in a reason is no success
        {"garbage 200 OK\r\nLocation: /x\r\n\r\n", ""},
        {"HTTP/1.1 302 Found\r\nLocation: /cut-off", ""}, // line never ended
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProbeTarget(c.reply, a), c.target) << c.reply;
    // A zero byte ends the reply, as the receive buffer's text did.
    EXPECT_EQ(ProbeTarget(std::string("HTTP/1.1 302 F\r\n\0Location: /x\r\n\r\n", 33), a), "");
    // A relative target of a secure address stays secure.
    EXPECT_EQ(ProbeTarget("HTTP/1.1 302 Found\r\nLocation: ../b.zip\r\n\r\n",
                          Address("https://h/dl/a/x.zip")),
              "https://h/dl/b.zip");
    // An address without the scheme comes back as given on success.
    EXPECT_EQ(ProbeTarget("HTTP/1.1 200 OK\r\n\r\n", Address("h/a.mp3")), "h/a.mp3");
}

TEST(ProbeReply, HeadEnds) {
    EXPECT_EQ(ProbeHeadEnd("HTTP/1.1 200 OK\r\n\r\nbody"), 19u);
    EXPECT_EQ(ProbeHeadEnd("HTTP/1.1 200 OK\n\nbody"), 17u);
    EXPECT_FALSE(ProbeHeadEnd("HTTP/1.1 200 OK\r\nA: b\r\n"));
}

TEST(ResolveUrl, AnswersAndRedirectsFromAServer) {
    ScriptedServer server([](ScriptedConnection& c, int index) {
        const std::string head = c.ReadHead();
        if (index == 0) c.Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n");
        if (index == 1) c.Send("HTTP/1.1 302 Found\r\nLocation: /files/b.mp3\r\n\r\n");
        if (index == 2) c.Send("HTTP/1.1 301 Moved\r\nlocation: http://elsewhere/c.mp3\r\n\r\n");
        // The head in pieces, and more than the probe reads after it.
        if (index == 3)
            c.SendInPieces(
                "HTTP/1.1 303 See Other\r\nLocation: d.mp3\r\n\r\n" + std::string(10000, 'x'), 7);
    });
    EXPECT_EQ(ResolveUrl(server.Url("/a.mp3")), server.Url("/a.mp3"));
    EXPECT_EQ(ResolveUrl(server.Url("/dl/a.php")), server.Url("/files/b.mp3"));
    EXPECT_EQ(ResolveUrl("  " + server.Url("/x") + " "), "http://elsewhere/c.mp3");
    EXPECT_EQ(ResolveUrl(server.Url("/dl/x.php")), server.Url("/dl/d.mp3"));
}

TEST(ResolveUrl, SendsOneHeadRequestWithTheHostPart) {
    std::string seen;
    ScriptedServer server([&](ScriptedConnection& c, int) {
        seen = c.ReadHead();
        c.Send("HTTP/1.1 200 OK\r\n\r\n");
    });
    const std::string url = "127.0.0.1:" + std::to_string(server.Port()) + "/a/b.jar";
    EXPECT_EQ(ResolveUrl(url), url);
    EXPECT_EQ(seen.substr(0, 26), "HEAD /a/b.jar HTTP/1.1\r\nAc");
    EXPECT_NE(seen.find("\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n"),
              std::string::npos);
}

TEST(ResolveUrl, FailuresGiveNothingInTime) {
    // A server that never answers: the probe's reply limit ends the
    // exchange, long before the server would give up.
    std::atomic<int> closedByProbe{-1};
    ScriptedServer silent([&](ScriptedConnection& c, int) {
        c.ReadHead();
        closedByProbe = c.WaitForPeerClose(30000) ? 1 : 0;
    });
    EXPECT_EQ(ResolveUrl(silent.Url("/a.mp3"), Quick()), "");
    EXPECT_TRUE(test::PumpUntil([&] { return closedByProbe != -1; }));
    EXPECT_EQ(closedByProbe, 1);

    // A server that closes without a word.
    ScriptedServer closing([](ScriptedConnection& c, int) {
        c.ReadHead();
        c.Close();
    });
    EXPECT_EQ(ResolveUrl(closing.Url("/a.mp3"), Quick()), "");

    // A reset instead of an answer.
    ScriptedServer resetting([](ScriptedConnection& c, int) {
        c.ReadHead();
        c.Reset();
    });
    EXPECT_EQ(ResolveUrl(resetting.Url("/a.mp3"), Quick()), "");

    // Nothing listens.
    EXPECT_EQ(ResolveUrl("http://127.0.0.1:" + std::to_string(test::ClosedLoopbackPort()) + "/x",
                         Quick()),
              "");
    // Refused before anything is sent.
    EXPECT_EQ(ResolveUrl("http://127.0.0.1:1/a\r\nHost: x"), "");
    EXPECT_EQ(ResolveUrl("ftp://127.0.0.1/a.mp3"), "");
}

TEST(ResolveUrl, TheCallersWaitKeepsRunning) {
    std::atomic<int> turns = 0;
    ScriptedServer slow([&](ScriptedConnection& c, int) {
        c.ReadHead();
        // Answers only once the caller's loop has turned a few times while
        // it waited (or after a long while, when it never does).
        const uint64_t end = platform::TickCount64() + 10000;
        while (turns.load() <= 5 && platform::TickCount64() < end)
            c.WaitForPeerClose(5);
        c.Send("HTTP/1.1 200 OK\r\n\r\n");
    });
    ProbeOptions o;
    o.Wait = [&](platform::WaitableEvent& done, int timeoutMs) {
        // Stands for the GUI's event loop: it runs while the probe waits.
        const uint64_t end = platform::TickCount64() + static_cast<uint64_t>(timeoutMs);
        while (!done.Wait(10) && platform::TickCount64() < end)
            ++turns;
    };
    EXPECT_EQ(ResolveUrl(slow.Url("/a.mp3"), o), slow.Url("/a.mp3"));
    EXPECT_GT(turns, 5);
}
