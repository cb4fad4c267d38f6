// https against scripted servers, for what nginx will not do on cue: a server
// that speaks first or cuts the handshake, a flood that must not hold the
// loop, redirects across schemes, odd proxy answers, an address without a
// host.

#include "download/connect_proxy.h"
#include "download/download_run.h"
#include "download/engine/engine_errors.h"
#include "download/engine/tls_channel.h"
#include "download/tls_server.h"
#include "platform/message_loop.h"
#include "platform/waitable_event.h"
#include "support/peers.h"
#include "support/scoped_env.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

using namespace tumoli;
using namespace tumoli::test;
using download::DownloadSettings;

namespace {

class SecureFaults : public ::testing::Test {
protected:
    SecureFaults()
        : certs_(certDir_.Path()), caFile_("SSL_CERT_FILE", certs_.Ca),
          caDir_("SSL_CERT_DIR", certDir_.Path()) {}
    void SetUp() override { ASSERT_TRUE(certs_.Made) << "openssl could not make the certificates"; }

    static void UseProxy(DownloadRun& run, const ScriptedServer& proxy) {
        run.c.Set(&DownloadSettings::UseProxy, true);
        run.c.Set(&DownloadSettings::ProxyServer, std::string("127.0.0.1"));
        run.c.Set(&DownloadSettings::ProxyPort, static_cast<int32_t>(proxy.Port()));
    }

    TempDir certDir_, out_;
    TestCertificates certs_;
    ScopedEnv caFile_, caDir_;
};

std::string OkHead(size_t length) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

} // namespace

// An https address on a port whose server greets first (FTP, SMTP, SSH do):
// its bytes may be handled while the handshake's status text is shown.
TEST_F(SecureFaults, AServerThatSpeaksFirstEndsInOneHandshakeError) {
    for (bool closes : {false, true}) {
        platform::WaitableEvent greeted(true);
        ScriptedServer server([&](ScriptedConnection& c, int) {
            c.Send("220 ftp server ready\r\n");
            if (closes) c.Close();
            greeted.Set();
            if (!closes) c.WaitForPeerClose(5000);
        });
        DownloadRun run;
        run.c.OnMessage = [&](download::TkxDownload&, const std::string& text, int type) {
            run.messages.push_back(std::to_string(type) + ":" + text);
            // The greeting is in the socket before the status text's handler
            // lets the loop run.
            if (StartsWith(text, "Establishing a secure connection")) greeted.Wait(5000);
        };
        run.c.StartDownload("https://127.0.0.1:" + std::to_string(server.Port()) + "/f", out_ / "f",
                            true, 0);
        ASSERT_TRUE(run.Finish()) << closes;
        ASSERT_EQ(run.events.size(), 2u) << closes;
        EXPECT_EQ(run.events[0], "linked");
        EXPECT_TRUE(
            StartsWith(run.events[1], ErrorEvent(download::kErrSecureFailed,
                                                 "Secure connection to 127.0.0.1 failed: ")))
            << run.events[1];
        EXPECT_EQ(ReadFile(out_ / "f"), "");
    }
}

// However the server ends the handshake, it is the handshake's error: a task
// tells a secure failure from a lost connection by the number.
TEST_F(SecureFaults, ACloseDuringTheHandshakeIsTheHandshakeError) {
    struct Case {
        std::string name;
        std::function<void(ScriptedConnection&)> end;
        // What may stand after the prefix; none: whatever the library says.
        // A reset is named by the close, or by the channel when a read of
        // the handshake meets it first.
        std::vector<std::string> reasons;
    };
    const Case cases[] = {
        {"closes", [](ScriptedConnection& c) { c.Close(); }, {}},
        {"answers nonsense",
         [](ScriptedConnection& c) {
             c.Send("nonsense\r\n");
             c.Close();
         },
         {}},
        {"resets",
         [](ScriptedConnection& c) { c.Reset(); },
         {"An existing connection was forcibly closed by the remote host.",
          std::string(download::kTlsClosedText)}},
    };
    for (const auto& c : cases) {
        ScriptedServer server([&](ScriptedConnection& conn, int) {
            conn.ReadSome(3000); // the client's hello
            c.end(conn);
        });
        DownloadRun run;
        run.c.StartDownload("https://127.0.0.1:" + std::to_string(server.Port()) + "/f", out_ / "h",
                            true, 0);
        ASSERT_TRUE(run.Finish()) << c.name;
        ASSERT_EQ(run.events.size(), 2u) << c.name;
        const std::string prefix =
            ErrorEvent(download::kErrSecureFailed, "Secure connection to 127.0.0.1 failed: ");
        EXPECT_TRUE(StartsWith(run.events[1], prefix)) << c.name << ": " << run.events[1];
        const std::string reason =
            run.events[1].substr(std::min(prefix.size(), run.events[1].size()));
        EXPECT_FALSE(reason.empty()) << c.name << ": no reason given";
        if (!c.reasons.empty()) {
            EXPECT_NE(std::find(c.reasons.begin(), c.reasons.end(), reason), c.reasons.end())
                << c.name << ": " << reason;
        }
    }
}

// One read notification takes at most its share, over TLS as over a plain
// socket, however fast the server sends: a message posted meanwhile is
// handled before the next share is read.
TEST_F(SecureFaults, OneNotificationTakesAtMostItsShare) {
    constexpr int64_t kShare = 500000;
    const std::string body = TestPattern(24 * 1024 * 1024, 61);
    ScriptedTlsServer server(certs_, "good", [&](TlsConnection& c, int) {
        if (c.ReadHead().empty()) return;
        c.Send(OkHead(body.size()));
        c.Send(body);
        c.WaitForPeerClose(10000);
    });
    DownloadRun run;
    // A message that posts itself again each time it is handled, noting how
    // far the download got in between. While the head's messages are shown
    // the loop runs inside a notification, which then goes on to its own
    // share: two shares at most there, one from then on.
    constexpr platform::UINT kProbe = platform::WM_USER + 7;
    int64_t last = 0, stretch = 0, laterStretch = 0;
    platform::HWND probeWindow = 0;
    platform::FunctionWindow probe([&](platform::UINT m, platform::WPARAM, platform::LPARAM) {
        if (m != kProbe || run.Ended()) return platform::LRESULT(0);
        const int64_t at = run.c.Session() ? run.c.Session()->Position() : 0;
        stretch = std::max(stretch, at - last);
        if (last > 8 * kShare) laterStretch = std::max(laterStretch, at - last);
        last = at;
        platform::PostMessage(probeWindow, kProbe, 0, 0);
        return platform::LRESULT(0);
    });
    probeWindow = probe.Handle();
    run.c.StartDownload(server.Url("/big"), out_ / "big", true, 0);
    platform::PostMessage(probeWindow, kProbe, 0, 0);
    ASSERT_TRUE(run.Finish(60000));
    EXPECT_EQ(run.events.back(), "completed");
    EXPECT_TRUE(ReadFile(out_ / "big") == body);
    EXPECT_LE(stretch, 2 * kShare);
    EXPECT_LE(laterStretch, kShare);
    EXPECT_GT(laterStretch, 0);
}

// Bytes a kept-alive server sends past Content-Length (a pipelined answer,
// stray bytes), in the body's own record or after the body completed, never
// reach the file.
TEST_F(SecureFaults, BytesPastTheBodyAreNeverWritten) {
    const std::string junk = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\njunk!";
    for (const size_t size : {size_t{3000}, size_t{300000}}) {
        for (const bool afterCompletion : {false, true}) {
            const std::string body = TestPattern(size, 62);
            platform::WaitableEvent completed(true);
            ScriptedTlsServer server(certs_, "good", [&](TlsConnection& c, int) {
                if (c.ReadHead().empty()) return;
                if (!afterCompletion) {
                    c.Send(OkHead(body.size()) + body + junk);
                    c.WaitForPeerClose();
                    return;
                }
                c.Send(OkHead(body.size()) + body);
                completed.Wait(10000);
                c.Send(junk);
                c.Shutdown(); // and the connection closes as the script ends
            });
            const std::string name = std::to_string(size) + (afterCompletion ? " after" : "");
            DownloadRun run;
            run.c.AutoCloseLink = !afterCompletion;
            run.c.StartDownload(server.Url("/x"), out_ / "f", true, 0);
            ASSERT_TRUE(run.Finish()) << name;
            EXPECT_EQ(run.events.back(), "completed") << name;
            if (afterCompletion) {
                completed.Set();
                // The server's close_notify ends the stream; the junk came before it.
                EXPECT_TRUE(run.PumpUntil([&] { return run.Count("killlink") == 1; })) << name;
                EXPECT_EQ(run.Count("error"), 0) << name;
            }
            const std::string got = ReadFile(out_ / "f");
            EXPECT_EQ(got.size(), body.size()) << name;
            EXPECT_TRUE(got == body) << name;
        }
    }
}

// http -> https -> http ... counts every step towards the limit.
TEST_F(SecureFaults, RedirectsAcrossSchemesCountTowardsTheLimit) {
    std::string plainUrl, secureUrl;
    ScriptedTlsServer secure(certs_, "good", [&](TlsConnection& c, int) {
        if (c.ReadHead().empty()) return;
        c.Send("HTTP/1.1 302 Found\r\nLocation: " + plainUrl + "\r\nContent-Length: 0\r\n\r\n");
        c.WaitForPeerClose(3000);
    });
    ScriptedServer plain([&](ScriptedConnection& c, int) {
        c.ReadHead();
        c.Send("HTTP/1.1 302 Found\r\nLocation: " + secureUrl + "\r\nContent-Length: 0\r\n\r\n");
        c.WaitForPeerClose(3000);
    });
    plainUrl = plain.Url("/p");
    secureUrl = secure.Url("/s");
    DownloadRun run;
    run.c.StartDownload(plainUrl, out_ / "r", true, 0);
    ASSERT_TRUE(run.Finish(30000));
    EXPECT_EQ(run.events.back(), ErrorEvent(download::kErrTooManyRedirects, "Too many redirects!"));
    EXPECT_EQ(run.Count("redirect " + secureUrl), download::kMaxRedirects / 2);
    EXPECT_EQ(run.Count("redirect " + plainUrl), download::kMaxRedirects / 2);
}

// Any success answers CONNECT with the tunnel; anything else is the error.
TEST_F(SecureFaults, EverySuccessOfTheProxyOpensTheTunnel) {
    ScriptedTlsServer server(certs_, "good", [&](TlsConnection& c, int) {
        if (c.ReadHead().empty()) return;
        c.Send(OkHead(5) + "hello");
        c.WaitForPeerClose(3000);
    });
    const std::string answers[] = {
        "HTTP/1.1 200 Connection established\r\n\r\n",
        "HTTP/1.0 200 OK\r\nProxy-Agent: test\r\n\r\n",
        "HTTP/1.1 202 Accepted\r\n\r\n",
    };
    for (const auto& answer : answers) {
        ScriptedServer* self = nullptr;
        ScriptedServer proxy(ConnectProxy(&self, answer));
        self = &proxy;
        DownloadRun run;
        UseProxy(run, proxy);
        run.c.StartDownload(server.Url("/f"), out_ / "t", true, 0);
        ASSERT_TRUE(run.Finish()) << answer;
        EXPECT_EQ(run.events.back(), "completed") << answer;
        EXPECT_EQ(ReadFile(out_ / "t"), "hello") << answer;
    }
    ScriptedServer* self = nullptr;
    ScriptedServer proxy(ConnectProxy(&self, "HTTP/1.1 301 Moved\r\nLocation: /x\r\n\r\n"));
    self = &proxy;
    DownloadRun run;
    UseProxy(run, proxy);
    run.c.StartDownload(server.Url("/f"), out_ / "m", true, 0);
    ASSERT_TRUE(run.Finish());
    EXPECT_EQ(run.events.back(), ErrorEvent(301, "Moved"));
}

// Without a host no certificate can be checked, and through a proxy nothing
// else would catch it: the address is refused before anything is opened.
TEST_F(SecureFaults, AnAddressWithoutAHostIsRefused) {
    ScriptedServer* self = nullptr;
    ScriptedServer proxy(ConnectProxy(&self));
    self = &proxy;
    DownloadRun run;
    UseProxy(run, proxy);
    run.c.StartDownload("https://:8443/f", out_ / "e", true, 0);
    ASSERT_TRUE(run.Finish());
    EXPECT_EQ(run.events,
              (std::vector<std::string>{ErrorEvent(download::kErrInvalidUrl, "Invalid URL!")}));
    EXPECT_EQ(proxy.Connections(), 0);

    // The channel itself will not start without a host to check.
    std::string error;
    EXPECT_EQ(
        download::TlsChannel::Open(-1, "", download::TlsChannel::Transport::Descriptor, error),
        nullptr);
    EXPECT_FALSE(error.empty());
}
