// IPv6: bracketed literals, vsftpd on ::1 with EPSV and EPRT, and names with
// several addresses tried in turn. The names come from a hosts file of the
// test's own (run_with_hosts.sh mounts it in a private namespace); without
// it those tests are skipped.

#include "download/download_run.h"
#include "download/tasks/resolve_url.h"
#include "support/peers.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tumoli;
using namespace tumoli::test;
using download::DownloadSettings;

namespace {

// A 200 head announcing length bytes; the caller appends the body.
std::string OkHead(size_t length) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// True when any logged message starts with prefix; rfind at position 0 checks only the start.
bool Has(const DownloadRun& run, const std::string& prefix) {
    return std::any_of(run.messages.begin(), run.messages.end(),
                       [&](const std::string& m) { return m.rfind(prefix, 0) == 0; });
}

// The test's hosts file is in place: "both.test" names ::1 first, then
// 127.0.0.1; "v6only.test" names ::1.
bool HostsInPlace() {
    // ai_family is left at zero so addresses of both families come back in the resolver's order.
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    // Without the test's hosts file, "both.test" does not resolve and the tests that need it are
    // skipped.
    if (::getaddrinfo("both.test", nullptr, &hints, &list) != 0) return false;
    // Only the first address is checked: ::1 must come first for the tests that count on trying it
    // before 127.0.0.1.
    const bool v6First = list->ai_family == AF_INET6;
    ::freeaddrinfo(list);
    return v6First;
}

constexpr const char* kNoHostsFile =
    "the test's hosts file is not in place: run_with_hosts.sh found no mount namespace";

} // namespace

TEST(Ipv6, BracketedLiteralOverHttp) {
    TempDir dir;
    const std::string body = TestPattern(100000, 51);
    // The handler is built before the server exists, so it reaches the server through self, which
    // is set before StartDownload makes the only connection.
    ScriptedServer* self = nullptr;
    ScriptedServer server(
        [&](ScriptedConnection& c, int) {
            self->RecordHead(c.ReadHead());
            c.Send(OkHead(body.size()) + body);
            c.WaitForPeerClose(3000);
        },
        ScriptedServer::Options{.ipv6 = true});
    self = &server;
    DownloadRun run;
    run.c.StartDownload(server.Url("/x"), dir / "f", true, 0);
    ASSERT_TRUE(run.Finish());
    EXPECT_EQ(run.events.back(), "completed");
    EXPECT_TRUE(ReadFile(dir / "f") == body);
    // The Host line puts the IPv6 literal in brackets before the port.
    EXPECT_NE(server.Heads()[0].find("\r\nHost: [::1]:" + std::to_string(server.Port()) + "\r\n"),
              std::string::npos);
    EXPECT_TRUE(Has(run, "0:Resolved ::1 IP:::1"));
}

TEST(Ipv6, VsftpdPassiveAndActiveWithEpsvAndEprt) {
    TempDir root, out;
    ::chmod(root.Path().c_str(), 0755);
    ::mkdir((root / "files").c_str(), 0755);
    const std::string a = TestPattern(1500000, 52);
    WriteFile(root / "files/a.bin", a);
    VsftpdPeer ftp(root.Path(), true);
    ASSERT_TRUE(ftp.Running()) << "vsftpd did not start on ::1";
    // Each mode downloads the same file once: passive must use EPSV, active must use EPRT with
    // family 2 and ::1, and neither may use the IPv4 commands PASV or PORT.
    for (bool passive : {true, false}) {
        DownloadRun run;
        run.c.Set(&DownloadSettings::FtpPASVMode, passive);
        const std::string file = out / (passive ? "passive" : "active");
        run.c.StartDownload(ftp.Url("/files/a.bin"), file, true, 0);
        ASSERT_TRUE(run.Finish(20000)) << passive;
        EXPECT_EQ(run.events.back(), "completed") << passive;
        EXPECT_TRUE(ReadFile(file) == a) << passive;
        EXPECT_EQ(Has(run, "1:EPSV"), passive);
        EXPECT_EQ(Has(run, "1:EPRT |2|::1|"), !passive);
        EXPECT_FALSE(Has(run, "1:PASV") || Has(run, "1:PORT "));
    }
}

TEST(Ipv6Names, ANameThatHasOnlyAnIpv6Address) {
    if (!HostsInPlace()) GTEST_SKIP() << kNoHostsFile;
    TempDir dir;
    ScriptedServer server(AnswerEach(OkHead(5) + "hello"), ScriptedServer::Options{.ipv6 = true});
    DownloadRun run;
    run.c.StartDownload("http://v6only.test:" + std::to_string(server.Port()) + "/x", dir / "f",
                        true, 0);
    ASSERT_TRUE(run.Finish());
    EXPECT_EQ(run.events.back(), "completed");
    EXPECT_EQ(ReadFile(dir / "f"), "hello");
    EXPECT_TRUE(Has(run, "0:Resolved v6only.test IP:::1"));
}

TEST(Ipv6Names, TheNextAddressAfterARefusal) {
    if (!HostsInPlace()) GTEST_SKIP() << kNoHostsFile;
    TempDir dir;
    // Only 127.0.0.1 listens on the port; ::1, tried first, refuses.
    ScriptedServer server(AnswerEach(OkHead(5) + "hello"));
    DownloadRun run;
    run.c.StartDownload("http://both.test:" + std::to_string(server.Port()) + "/x", dir / "f", true,
                        0);
    ASSERT_TRUE(run.Finish());
    // The refusal on ::1 shows only in the messages; the events are the same as for a first-try
    // success.
    EXPECT_EQ(run.events, (std::vector<std::string>{"linked", "completed"}));
    EXPECT_EQ(ReadFile(dir / "f"), "hello");
    EXPECT_TRUE(Has(run, "0:Connection toboth.test failed:No connection could be made"));
}

namespace {

// On ::1 a port that listens but never accepts, with its queue full: a
// connection there hangs.
class SilentIpv6Port {
public:
    // Binds ::1 on a given port with a backlog of zero and never accepts. Three non-blocking
    // connects fill the queue without waiting, so a later connect hangs instead of being refused.
    explicit SilentIpv6Port(uint16_t port) {
        listener_ = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(listener_, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        sockaddr_in6 sa{};
        sa.sin6_family = AF_INET6;
        sa.sin6_addr = in6addr_loopback;
        sa.sin6_port = htons(port);
        // Fillers are opened only when both bind and listen succeed.
        ok_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
              ::listen(listener_, 0) == 0;
        for (int i = 0; ok_ && i < 3; ++i) {
            const int f = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            (void)::connect(f, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
            fillers_.push_back(f);
        }
    }
    ~SilentIpv6Port() {
        for (int f : fillers_)
            ::close(f);
        ::close(listener_);
    }
    SilentIpv6Port(const SilentIpv6Port&) = delete;
    SilentIpv6Port& operator=(const SilentIpv6Port&) = delete;
    bool Ok() const { return ok_; }

private:
    int listener_ = -1;
    bool ok_ = false;
    std::vector<int> fillers_;
};

} // namespace

TEST(Ipv6Names, TheNextAddressAfterATimeOut) {
    if (!HostsInPlace()) GTEST_SKIP() << kNoHostsFile;
    TempDir dir;
    ScriptedServer server(AnswerEach(OkHead(5) + "hello"));
    SilentIpv6Port silent(server.Port());
    ASSERT_TRUE(silent.Ok());
    const std::string url = "http://both.test:" + std::to_string(server.Port()) + "/x";
    // The address probe gives way to the next address as the download does,
    // long before its connect limit would end the wait.
    download::ProbeOptions options;
    options.ConnectTimeoutMs = 10000;
    options.NextAddressTimeOutMs = 500;
    // The probe returns the URL unchanged once an address answers.
    EXPECT_EQ(download::ResolveUrl(url, options), url);

    DownloadRun run;
    // The download gets the same 500 limit; Finish allows 15000 in all.
    run.c.Set(&DownloadSettings::NextAddressTimeOut, 500);
    run.c.StartDownload(url, dir / "f", true, 0);
    ASSERT_TRUE(run.Finish(15000));
    EXPECT_EQ(run.events, (std::vector<std::string>{"linked", "completed"}));
    EXPECT_EQ(ReadFile(dir / "f"), "hello");
}
