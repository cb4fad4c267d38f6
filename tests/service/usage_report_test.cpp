/*
 * Checks the usage report from three sides: UseTimeMinutes turns seconds into minutes,
 * UsageReportUrl lays out the feedback query, and SendUsageReport retries a request through the
 * getter it is given. A ScriptedServer records each request head, so the tests can count the
 * requests and read the request line. The Answer script reaches its server through a pointer to a
 * pointer, because the server is built from the script before its address exists. The timing
 * checks bound the retries against a closed port and against a server that never answers.
 */
#include "service/usage_report.h"
#include "support/scripted_server.h"

#include <chrono>
#include <gtest/gtest.h>

using namespace tumoli::service;
using namespace tumoli::test;

// The expectations fit rounding to the nearest minute: 100 s is 1.67 and gives 2, 80 s is 1.33 and
// gives 1, and 29 s is under half a minute and gives 0.
TEST(UsageReport, UseTimeIsRoundedToWholeMinutes) {
    EXPECT_EQ(UseTimeMinutes(100), 2);
    EXPECT_EQ(UseTimeMinutes(80), 1);
    EXPECT_EQ(UseTimeMinutes(0), 0);
    EXPECT_EQ(UseTimeMinutes(29), 0);
    EXPECT_EQ(UseTimeMinutes(3600), 60);
}

TEST(UsageReport, TheUrlHasTheNineKeysInOrder) {
    UsageCounters c;
    c.BtSuccessCount = 1;
    c.BtFailCount = 2;
    // Unset counters appear as 0 and unset texts as empty values. The third argument lands as
    // usetime unchanged, so 2 gives usetime=2.
    EXPECT_EQ(UsageReportUrl("portal.example", c, 2),
              "http://portal.example/Core.php?control=KestDown&action=feedback&usbsucc=0&usbfail=0"
              "&bthsucc=1&bthfail=2&bthtout=0&usetime=2&bthaddr=&resave1=&resave2=");
    // The address goes into the query exactly as written, with its parentheses and colons left
    // unescaped.
    c.LocalRadioAddress = "(00:1A:2B:3C:4D:5E)";
    EXPECT_NE(UsageReportUrl("h", c, 0).find("&bthaddr=(00:1A:2B:3C:4D:5E)&resave1="),
              std::string::npos);
}

namespace {
ScriptedServer::Script Answer(const std::string& body, ScriptedServer** self) {
    return [=](ScriptedConnection& c, int) {
        (*self)->RecordHead(c.ReadHead());
        c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body);
        c.Close();
    };
}
} // namespace

TEST(UsageReport, OkStopsAfterOneRequestAnythingElseGetsThree) {
    struct Case {
        std::string body;
        int requests;
    };
    // Only the exact body "ok" ends the retries. A different case, a trailing newline or an empty
    // body each lead to three requests.
    for (const Case& c : {Case{"ok", 1}, Case{"OK", 3}, Case{"ok\n", 3}, Case{"", 3}}) {
        ScriptedServer* self = nullptr;
        ScriptedServer server(Answer(c.body, &self));
        self = &server;
        UsageCounters counters;
        counters.BtSuccessCount = 1;
        counters.BtFailCount = 2;
        const std::string host = "127.0.0.1:" + std::to_string(server.Port());
        const int made = SendUsageReport(UsageReportUrl(host, counters, 2),
                                         [](const std::string& url) { return CurlGet(url, 3); });
        EXPECT_EQ(made, c.requests) << c.body;
        const auto heads = server.Heads();
        // This is an ASSERT so that heads[0] is never read from an empty vector.
        ASSERT_EQ(heads.size(), static_cast<size_t>(c.requests));
        EXPECT_EQ(heads[0].substr(0, heads[0].find("\r\n")),
                  "GET /Core.php?control=KestDown&action=feedback&usbsucc=0&usbfail=0&bthsucc=1"
                  "&bthfail=2&bthtout=0&usetime=2&bthaddr=&resave1=&resave2= HTTP/1.1");
    }
}

// With nothing listening, each attempt fails at once, so three attempts fit well under 10 seconds.
TEST(UsageReport, AnUnreachableServerCostsThreeBoundedAttempts) {
    const std::string url =
        "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/Core.php";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SendUsageReport(url, [](const std::string& u) { return CurlGet(u, 3); }), 3);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

    // A server that accepts and then says nothing: each attempt ends at its time-out.
    ScriptedServer silent([](ScriptedConnection& c, int) {
        c.ReadHead();
        c.WaitForPeerClose(3000);
    });
    const auto t0 = std::chrono::steady_clock::now();
    // The server accepts and then stays quiet, so each of the three attempts waits out CurlGet's
    // 1-second limit. Three such waits fit under the 8-second bound.
    EXPECT_EQ(SendUsageReport("http://127.0.0.1:" + std::to_string(silent.Port()) + "/",
                              [](const std::string& u) { return CurlGet(u, 1); }),
              3);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));
}
