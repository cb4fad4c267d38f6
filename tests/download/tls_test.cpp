// https against nginx with certificates the test makes: byte-identical
// downloads (plain, chunked, resumed, redirected both ways, over IPv6 and
// through a proxy's tunnel), and every certificate fault with its error.

#include "download/connect_proxy.h"
#include "download/download_run.h"
#include "download/engine/engine_errors.h"
#include "download/tasks/resolve_url.h"
#include "support/peers.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

using namespace tumoli;
using namespace tumoli::test;
using download::DownloadSettings;

namespace {

// The fixture gives each test a served tree with one pattern file, certificates in their own
// temporary directory, and an output directory; members are destroyed in reverse order, so nginx
// stops before the certificates and directories it uses go away.
class SecureDownloads : public ::testing::Test {
protected:
    // The certificates must exist before the nginx peer is built, since it is handed them; each
    // ASSERT ends SetUp early, so no test body runs without certificates or a running server.
    void SetUp() override {
        ::chmod(root_.Path().c_str(), 0755);
        ::mkdir((root_ / "files").c_str(), 0755);
        // 2 MiB plus 33 bytes, 2097185 in all; every case in this file downloads this one pattern
        // and compares against it.
        a_ = TestPattern(2 * 1024 * 1024 + 33, 41);
        WriteFile(root_ / "files/a.bin", a_);
        certs_ = std::make_unique<TestCertificates>(certDir_.Path());
        ASSERT_TRUE(certs_->Made) << "openssl could not make the certificates";
        // The trust store is the test's own authority only.
        ::setenv("SSL_CERT_FILE", certs_->Ca.c_str(), 1);
        ::setenv("SSL_CERT_DIR", certDir_.Path().c_str(), 1);
        nginx_ = std::make_unique<TlsNginxPeer>(root_.Path(), *certs_);
        ASSERT_TRUE(nginx_->Running()) << "nginx did not start";
    }
    // True when any recorded message begins with the prefix: rfind at position 0 only looks for a
    // match at the start, so an empty prefix matches as soon as one message exists.
    bool Has(const DownloadRun& run, const std::string& prefix) const {
        return std::any_of(run.messages.begin(), run.messages.end(),
                           [&](const std::string& m) { return m.rfind(prefix, 0) == 0; });
    }

    TempDir root_, certDir_, out_;
    std::string a_;
    std::unique_ptr<TestCertificates> certs_;
    std::unique_ptr<TlsNginxPeer> nginx_;
};

} // namespace

// Each case downloads the same file into its own output name and must reproduce it byte for byte,
// whatever route the bytes take.
TEST_F(SecureDownloads, ByteIdenticalPlainChunkedResumedRedirectedAndOverIpv6) {
    const std::string good = std::to_string(nginx_->PortOf("good"));
    struct Case {
        std::string name, url;
        // Bytes already on disk when the download starts; 0 means a fresh file.
        int64_t resumeAt = 0;
        // Set only for the redirect cases; it must appear in exactly one redirect event.
        std::string redirectTo;
    };
    const Case cases[] = {
        {"plain", nginx_->Url("good", "/files/a.bin"), 0, ""},
        {"chunked", nginx_->Url("good", "/chunked/a.bin"), 0, ""},
        {"resumed", nginx_->Url("good", "/files/a.bin"), 1000003, ""},
        {"to-https", nginx_->Url("plain", "/to-https"), 0, nginx_->Url("good", "/files/a.bin")},
        {"to-http", nginx_->Url("good", "/to-http"), 0, nginx_->Url("plain", "/files/a.bin")},
        {"ipv6", "https://[::1]:" + good + "/files/a.bin", 0, ""},
        {"name", "https://localhost:" + good + "/files/a.bin", 0, ""},
    };
    for (const auto& c : cases) {
        const std::string out = out_ / c.name;
        // For the resumed case the first 1000003 bytes are written beforehand, so the server must
        // supply the remaining 1097182 (2097185 − 1000003) for the file to equal the pattern.
        if (c.resumeAt > 0) WriteFile(out, a_.substr(0, static_cast<size_t>(c.resumeAt)));
        DownloadRun run;
        run.c.StartDownload(c.url, out, true, c.resumeAt);
        ASSERT_TRUE(run.Finish(20000)) << c.name;
        EXPECT_EQ(run.events.back(), "completed") << c.name;
        EXPECT_TRUE(ReadFile(out) == a_) << c.name;
        if (!c.redirectTo.empty()) {
            EXPECT_EQ(run.Count("redirect " + c.redirectTo), 1) << c.name;
        }
        // Every case passes through a secure connection once at least.
        EXPECT_TRUE(Has(run, "0:Secure connection established: TLSv1.3 ")) << c.name;
        // Only a resumed download is required to get a partial-content answer.
        if (c.resumeAt > 0) {
            EXPECT_TRUE(Has(run, "2:HTTP/1.1 206")) << c.name;
        }
        // Only the chunked route is required to report a chunked body from the run's session.
        if (c.name == "chunked") {
            EXPECT_TRUE(run.c.Session()->Chunked());
        }
    }
}

// Each fault kind is served by its own nginx server and certificate; a run must stop after
// "linked" with exactly that fault's error code and text.
TEST_F(SecureDownloads, EveryCertificateFaultHasItsOwnError) {
    struct Case {
        std::string kind;
        int error;
        std::string text;
    };
    const Case cases[] = {
        {"other", download::kErrCertWrongHost, "The certificate of 127.0.0.1 is for another host!"},
        {"expired", download::kErrCertExpired,
         "The certificate of 127.0.0.1 has expired or is not yet valid!"},
        {"untrusted", download::kErrCertUntrusted,
         "The certificate of 127.0.0.1 is not trusted: self-signed certificate"},
    };
    for (const auto& c : cases) {
        DownloadRun run;
        const std::string out = out_ / c.kind;
        run.c.StartDownload(nginx_->Url(c.kind, "/files/a.bin"), out, true, 0);
        ASSERT_TRUE(run.Finish()) << c.kind;
        EXPECT_EQ(run.events, (std::vector<std::string>{"linked", ErrorEvent(c.error, c.text)}))
            << c.kind;
        // The run is given 200 more to deliver any late event, so a completion arriving after the
        // error would still be counted.
        run.Settle(200);
        EXPECT_EQ(run.Count("completed"), 0) << c.kind;
        EXPECT_EQ(ReadFile(out), "") << c.kind;
        // Nothing of the request went out in the clear.
        EXPECT_FALSE(Has(run, "1:GET")) << c.kind;
    }
    // A name is checked as a name.
    DownloadRun byName;
    // The "other" certificate reached through localhost must name localhost in its error, the host
    // as written in the address.
    byName.c.StartDownload("https://localhost:" + std::to_string(nginx_->PortOf("other")) +
                               "/files/a.bin",
                           out_ / "by-name", true, 0);
    ASSERT_TRUE(byName.Finish());
    EXPECT_EQ(byName.events.back(),
              ErrorEvent(download::kErrCertWrongHost,
                         "The certificate of localhost is for another host!"));
}

// The tunnelled download must arrive intact, and the proxy must see exactly one head: a CONNECT
// carrying the authority, credentials and agent.
TEST_F(SecureDownloads, ThroughTheTunnelOfAProxy) {
    ScriptedServer* self = nullptr;
    ScriptedServer proxy(ConnectProxy(&self));
    self = &proxy;
    DownloadRun run;
    run.c.Set(&DownloadSettings::UseProxy, true);
    run.c.Set(&DownloadSettings::ProxyServer, std::string("127.0.0.1"));
    run.c.Set(&DownloadSettings::ProxyPort, static_cast<int32_t>(proxy.Port()));
    run.c.Set(&DownloadSettings::UseProxyUser, true);
    run.c.Set(&DownloadSettings::ProxyUserName, std::string("p"));
    run.c.Set(&DownloadSettings::ProxyPassword, std::string("q"));
    run.c.StartDownload(nginx_->Url("good", "/files/a.bin"), out_ / "proxied", true, 0);
    ASSERT_TRUE(run.Finish(20000));
    EXPECT_EQ(run.events.back(), "completed");
    EXPECT_TRUE(ReadFile(out_ / "proxied") == a_);
    const std::string authority = "127.0.0.1:" + std::to_string(nginx_->PortOf("good"));
    // ASSERT before indexing, so a proxy that saw no head stops the test instead of reading past
    // the end.
    ASSERT_EQ(proxy.Heads().size(), 1u);
    EXPECT_EQ(proxy.Heads()[0], "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority +
                                    "\r\nProxy-Authorization: Basic cDpx\r\n"
                                    "User-Agent: Mozilla/4.0 (compatible; MSIE 5.00; Windows "
                                    "98)\r\n\r\n");
    // The wire head carries the credentials, but the recorded message shows them as asterisks.
    EXPECT_TRUE(Has(run, "1:CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority +
                             "\r\nProxy-Authorization: Basic ********\r\n"));
    // Inside the tunnel the request names the path only, as to the server.
    EXPECT_TRUE(Has(run, "1:GET /files/a.bin HTTP/1.1\r\n"));

    // A proxy that refuses the tunnel: its answer is the error.
    ScriptedServer refusing(AnswerEach("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"));
    // This run sets no proxy user, and the proxy's 403 must come back as error 403 with its reason
    // text.
    DownloadRun refused;
    refused.c.Set(&DownloadSettings::UseProxy, true);
    refused.c.Set(&DownloadSettings::ProxyServer, std::string("127.0.0.1"));
    refused.c.Set(&DownloadSettings::ProxyPort, static_cast<int32_t>(refusing.Port()));
    refused.c.StartDownload(nginx_->Url("good", "/files/a.bin"), out_ / "refused", true, 0);
    ASSERT_TRUE(refused.Finish());
    EXPECT_EQ(refused.events.back(), ErrorEvent(403, "Forbidden"));
}

// ResolveUrl returns the address it ends at: the same address without a redirect, the target after
// one.
TEST_F(SecureDownloads, ResolveUrlChecksTheCertificateToo) {
    EXPECT_EQ(download::ResolveUrl(nginx_->Url("good", "/files/a.bin")),
              nginx_->Url("good", "/files/a.bin"));
    EXPECT_EQ(download::ResolveUrl(nginx_->Url("good", "/to-http")),
              nginx_->Url("plain", "/files/a.bin"));
    const std::string v6 =
        "https://[::1]:" + std::to_string(nginx_->PortOf("good")) + "/files/a.bin";
    EXPECT_EQ(download::ResolveUrl(v6), v6);
    // Every faulty certificate makes ResolveUrl return an empty string rather than an address.
    for (const char* kind : {"other", "expired", "untrusted"})
        EXPECT_EQ(download::ResolveUrl(nginx_->Url(kind, "/files/a.bin")), "") << kind;
}
