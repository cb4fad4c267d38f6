// The icon client against a scripted server: success, redirects within and
// past the limit, failures, bodies past the size limit, other schemes and
// a server that stalls.

#include "service/icon_fetch.h"
#include "support/scripted_server.h"

#include <gtest/gtest.h>

using namespace tumoli::service;
using namespace tumoli::test;

namespace {

// Builds a whole HTTP/1.1 response with Content-Length and Connection: close; extra must already
// end in CRLF.
std::string Answer(const std::string& status, const std::string& extra, const std::string& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

} // namespace

TEST(IconFetch, TwoHundredsRedirectsAndLimits) {
    ScriptedServer server([](ScriptedConnection& c, int) {
        const std::string head = c.ReadHead();
        // Cuts the path out of the request line, skipping the first four bytes (GET and a blank)
        // and stopping at the next blank.
        const std::string path = head.substr(4, head.find(' ', 4) - 4);
        if (path == "/icon.gif") {
            c.Send(Answer("200 OK", "", "GIF89a"));
        } else if (path.rfind("/hop", 0) == 0) {
            // /hopN redirects N more times, then to the icon.
            const int n = std::stoi(path.substr(4));
            // /hopN redirects to /hop(N-1) and /hop1 to /icon.gif, so /hopN takes N redirects.
            c.Send(Answer("302 Found",
                          "Location: " + (n > 1 ? "/hop" + std::to_string(n - 1) : "/icon.gif") +
                              "\r\n",
                          ""));
        } else if (path == "/missing.gif") {
            c.Send(Answer("404 Not Found", "", "not here"));
        } else if (path == "/big.gif") {
            // One byte over a million, announced in Content-Length.
            c.Send(Answer("200 OK", "", std::string(1000001, 'x')));
        } else if (path == "/chunked-big.gif") {
            c.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
            // Twenty chunks of 0x10000, 65536 bytes each, send 1310720 bytes with no length
            // announced.
            for (int i = 0; i < 20; ++i)
                c.Send("10000\r\n" + std::string(0x10000, 'y') + "\r\n");
            c.Send("0\r\n\r\n");
        } else if (path == "/to-file.gif") {
            c.Send(Answer("302 Found", "Location: file:///etc/passwd\r\n", ""));
        } else if (path == "/stall.gif") {
            // Sends nothing and holds the connection until the client goes away or the wait ends.
            c.WaitForPeerClose(5000);
        }
        c.Close();
    });
    EXPECT_EQ(FetchIcon(server.Url("/icon.gif")), "GIF89a");
    // Five redirects still succeed and six fail.
    EXPECT_EQ(FetchIcon(server.Url("/hop5")), "GIF89a"); // five redirects
    EXPECT_FALSE(FetchIcon(server.Url("/hop6")));        // six
    EXPECT_FALSE(FetchIcon(server.Url("/missing.gif")));
    // Both oversized bodies fail, whether the size is announced or chunked.
    EXPECT_FALSE(FetchIcon(server.Url("/big.gif")));
    EXPECT_FALSE(FetchIcon(server.Url("/chunked-big.gif")));
    EXPECT_FALSE(FetchIcon(server.Url("/to-file.gif")));
    EXPECT_FALSE(FetchIcon("file:///etc/passwd"));
    IconLimits quick;
    quick.TimeoutSeconds = 1;
    // A one-second timeout makes the stalled path fail quickly.
    EXPECT_FALSE(FetchIcon(server.Url("/stall.gif"), quick));
}
