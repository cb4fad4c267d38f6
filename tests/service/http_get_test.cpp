/*
 * Exercises the HTTP helpers against a RouteServer that answers each path with a fixed status,
 * body, extra headers and an optional stall. FetchToFile writes the body to a target path,
 * FetchHead applies the same rules without a body, and CurlGet returns a body in memory. The tests
 * pin down the status for each kind of answer, the size limit on announced and chunked bodies, and
 * the redirect count and schemes. They also cover stall, refusal and abort handling, and check
 * that a failed fetch neither touches the target nor leaves a temporary file in its folder.
 */
#include "platform/file_io.h"
#include "service/http_get.h"
#include "support/pump.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <unistd.h>

using namespace tumoli::service;
using namespace tumoli::test;
using Answer = RouteServer::Answer;

namespace {

// Names in the folder besides the ones given: a failed fetch leaves no
// temporary file behind.
std::vector<std::string> Leftovers(const std::string& dir, const std::set<std::string>& known) {
    // Compares file names only, so any extra file the fetch left in dir shows up, whatever its
    // name.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (!known.count(e.path().filename().string()))
            names.push_back(e.path().filename().string());
    return names;
}

// Short stall and connect limits keep the failing cases quick; only the byte limit varies between
// tests.
FetchLimits Limits(uint64_t maxBytes = kConfigMaxBytes) {
    FetchLimits l;
    l.MaxBytes = maxBytes;
    l.StallSeconds = 2;
    l.ConnectSeconds = 2;
    return l;
}

// One raw header line ending in CRLF, for the extra-headers field of an answer.
std::string Redirect(const std::string& to) {
    return "Location: " + to + "\r\n";
}

} // namespace

TEST(HttpFetch, OnlyA2xxAnswerReplacesTheFile) {
    RouteServer server;
    // A 401 body that looks like a configuration line; it must never reach the target.
    const std::string login = "<html><head><title>Login</title></head>\n<body>\n"
                              "<form action=/login>i000000001x clickurl=http://evil/</form>"
                              "</body></html>\n";
    server.Set("/ok", {200, "1.2.12\nline 2\n", "", false});
    server.Set("/empty", {204, "", "", false});
    server.Set("/login", {401, login, "", false});
    server.Set("/portal-login", {511, login, "", false});
    server.Set("/error", {500, "Internal error", "", false});
    server.Set("/moved-nowhere", {302, "", "", false}); // a redirect without a Location
    server.Set("/not-modified", {304, "", "", false});
    struct Case {
        std::string path;
        FetchStatus status;
        long code;
        std::string content; // of the target afterwards
    };
    // Only 200 and 204 count as Ok. Every other code is NotOk with HttpCode kept, and the target
    // still reads old.
    const Case cases[] = {
        {"/ok", FetchStatus::Ok, 200, "1.2.12\nline 2\n"},
        {"/empty", FetchStatus::Ok, 204, ""},
        {"/missing", FetchStatus::NotOk, 404, "old"},
        {"/login", FetchStatus::NotOk, 401, "old"},
        {"/portal-login", FetchStatus::NotOk, 511, "old"},
        {"/error", FetchStatus::NotOk, 500, "old"},
        {"/moved-nowhere", FetchStatus::NotOk, 302, "old"},
        {"/not-modified", FetchStatus::NotOk, 304, "old"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // Seeded so each case can tell whether the target was replaced or left alone.
        WriteFile(dir / "target", "old");
        const auto r = FetchToFile(server.Url(c.path), dir / "target", Limits());
        EXPECT_EQ(r.Status, c.status) << c.path;
        EXPECT_EQ(r.HttpCode, c.code) << c.path;
        EXPECT_EQ(ReadFile(dir / "target"), c.content) << c.path;
        // Only target may remain, so a temporary file left behind fails the case.
        EXPECT_TRUE(Leftovers(dir.Path(), {"target"}).empty()) << c.path;

        // HEAD must classify each path the same way as the GET.
        const auto head = FetchHead(server.Url(c.path), Limits());
        EXPECT_EQ(head.Status, c.status) << "HEAD " << c.path;
    }
}

TEST(HttpFetch, BodiesPastTheLimitFailWithoutAFile) {
    RouteServer server;
    const std::string big(4096, 'x');
    server.Set("/announced", {200, big, "", false});
    std::string chunked;
    for (int i = 0; i < 4; ++i)
        chunked += "400\r\n" + std::string(1024, 'y') + "\r\n";
    chunked += "0\r\n\r\n";
    server.Set("/chunked", {200, chunked, "Transfer-Encoding: chunked\r\n", false});
    for (const std::string path : {"/announced", "/chunked"}) {
        TempDir dir;
        // 4095 is one byte short for both forms, and the fetch fails before any file appears.
        EXPECT_EQ(FetchToFile(server.Url(path), dir / "f", Limits(4095)).Status,
                  FetchStatus::TooLarge)
            << path;
        EXPECT_FALSE(tumoli::platform::FileExists(dir / "f"));
        EXPECT_TRUE(Leftovers(dir.Path(), {}).empty()) << path;
        // Exactly at the limit is fine.
        EXPECT_TRUE(FetchToFile(server.Url(path), dir / "f", Limits(4096))) << path;
        EXPECT_EQ(ReadFile(dir / "f").size(), 4096u);
    }
    // HEAD already refuses what it announces.
    EXPECT_EQ(FetchHead(server.Url("/announced"), Limits(4095)).Status, FetchStatus::TooLarge);
    // The result converts to true when the status is Ok.
    EXPECT_TRUE(FetchHead(server.Url("/announced"), Limits(4096)));
}

TEST(HttpFetch, RedirectsAreFollowedUpToTwentyOverHttpOnly) {
    RouteServer server;
    server.Set("/file", {200, "content", "", false});
    // /hop1 points at /file and /hopN at /hop(N-1), so /hopN needs exactly N redirects.
    for (int i = 1; i <= 21; ++i) {
        const std::string next = i == 1 ? "/file" : "/hop" + std::to_string(i - 1);
        server.Set("/hop" + std::to_string(i), {302, "", Redirect(server.Url(next)), false});
    }
    server.Set("/to-ftp", {302, "", Redirect("ftp://127.0.0.1/x"), false});
    server.Set("/to-file", {302, "", Redirect("file:///etc/passwd"), false});
    TempDir dir;
    EXPECT_TRUE(FetchToFile(server.Url("/hop20"), dir / "f", Limits())); // 20 redirects
    EXPECT_EQ(ReadFile(dir / "f"), "content");
    // Twenty-one redirects, or a redirect to another scheme, fail, and g is never created.
    for (const std::string path : {"/hop21", "/to-ftp", "/to-file"}) {
        EXPECT_EQ(FetchToFile(server.Url(path), dir / "g", Limits()).Status, FetchStatus::Failed)
            << path;
        EXPECT_FALSE(tumoli::platform::FileExists(dir / "g")) << path;
    }
    // A URL that is not HTTP fails even without a redirect.
    EXPECT_EQ(FetchToFile("file:///etc/passwd", dir / "g", Limits()).Status, FetchStatus::Failed);
    EXPECT_TRUE(Leftovers(dir.Path(), {"f"}).empty());
}

TEST(HttpFetch, AStalledOrClosedServerFailsInBoundedTime) {
    RouteServer server;
    // The last field set makes this path never answer.
    server.Set("/stall", {200, "", "", true});
    TempDir dir;
    auto limits = Limits();
    limits.StallSeconds = 1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FetchToFile(server.Url("/stall"), dir / "f", limits).Status, FetchStatus::Failed);
    // With StallSeconds set to 1, the fetch must give up well inside ten seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // A loopback port from ClosedLoopbackPort; both GET and HEAD to it must fail.
    const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/x";
    EXPECT_EQ(FetchToFile(closed, dir / "f", limits).Status, FetchStatus::Failed);
    EXPECT_EQ(FetchHead(closed, limits).Status, FetchStatus::Failed);
    EXPECT_TRUE(Leftovers(dir.Path(), {}).empty());
}

TEST(HttpFetch, TheAbortFlagEndsARequestEarly) {
    RouteServer server;
    server.Set("/stall", {200, "", "", true});
    TempDir dir;
    std::atomic<bool> abort{false};
    auto limits = Limits();
    // With a stall limit of 60 seconds, finishing within ten can only come from the abort flag.
    limits.StallSeconds = 60;
    limits.Abort = &abort;
    // The abort is raised from another thread while FetchToFile is still waiting for the stalled
    // answer.
    std::thread stopper([&] {
        // Stop once the server has seen the request.
        PumpUntil([&] { return !server.Requests().empty(); });
        abort = true;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FetchToFile(server.Url("/stall"), dir / "f", limits).Status, FetchStatus::Aborted);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // Joined before the leftover check, so the thread does not outlive the server and flag it
    // captures by reference.
    stopper.join();
    EXPECT_TRUE(Leftovers(dir.Path(), {}).empty());
}

TEST(HttpFetch, ALinkAtTheTargetIsReplacedNotWrittenThrough) {
    RouteServer server;
    server.Set("/a.gif", {200, "GIF89a", "", false});
    TempDir dir;
    WriteFile(dir / "outside", "keep");
    // The target starts as a symlink to a file outside the download.
    ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "a.gif").c_str()), 0);
    ASSERT_TRUE(FetchToFile(server.Url("/a.gif"), dir / "a.gif", Limits()));
    // The link was replaced by a regular file holding the body, and the file it pointed at is
    // unchanged.
    EXPECT_EQ(ReadFile(dir / "outside"), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "a.gif"));
    EXPECT_EQ(ReadFile(dir / "a.gif"), "GIF89a");
}

TEST(HttpFetch, PlainGetsAnswerOnly2xx) {
    RouteServer server;
    server.Set("/ok", {200, "ok", "", false});
    server.Set("/bad", {500, "ok", "", false});
    // The second argument is passed as 3. Only a 2xx answer yields the body, so the 500 whose body
    // is ok gives nullopt.
    EXPECT_EQ(CurlGet(server.Url("/ok"), 3), std::optional<std::string>("ok"));
    EXPECT_EQ(CurlGet(server.Url("/bad"), 3), std::nullopt);
    EXPECT_EQ(CurlGet(server.Url("/missing"), 3), std::nullopt);
}
