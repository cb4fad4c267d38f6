// The outgoing buffer against a connection whose every write is scripted:
// what it takes, when it would block, when it fails.

#include "platform/outgoing_buffer.h"

#include <deque>
#include <gtest/gtest.h>

using namespace tumoli::platform;
using Status = OutgoingBuffer::Status;

namespace {

// A connection that answers each write with the next step of its script,
// taking at most that many bytes; past the script it takes everything.
struct ScriptedLink {
    struct Step {
        size_t take = 0;
        bool wouldBlock = false;
        int error = 0;
    };
    std::deque<Step> script;
    std::string received;
    int writes = 0;

    WriteOutcome Write(std::string_view bytes) {
        ++writes;
        Step s{bytes.size()};
        if (!script.empty()) {
            s = script.front();
            script.pop_front();
        }
        if (s.error) return {.error = s.error};
        const size_t n = std::min(s.take, bytes.size());
        received.append(bytes.substr(0, n));
        return {.written = n, .wouldBlock = s.wouldBlock};
    }
};

} // namespace

TEST(OutgoingBuffer, KeepsWhatTheConnectionCannotTakeAndSendsItInOrder) {
    struct Case {
        const char* name;
        std::deque<ScriptedLink::Step> script;
        Status first;   // after Send("hello world")
        size_t pending; // kept then
    };
    const Case cases[] = {
        {"all at once", {}, Status::Sent, 0},
        {"short writes", {{3}, {4}, {100}}, Status::Sent, 0},
        {"would block at once", {{0, true}}, Status::Waiting, 11},
        {"part, then would block", {{5}, {0, true}}, Status::Waiting, 6},
        {"part with would block", {{5, true}}, Status::Waiting, 6},
        {"takes nothing, says nothing", {{0}}, Status::Waiting, 11},
    };
    for (const auto& c : cases) {
        ScriptedLink link;
        link.script = c.script;
        OutgoingBuffer out([&](std::string_view b) { return link.Write(b); });
        EXPECT_EQ(out.Send("hello world"), c.first) << c.name;
        EXPECT_EQ(out.Pending(), c.pending) << c.name;
        // More appended goes behind what is kept.
        link.script = {{0, true}};
        EXPECT_EQ(out.Send("!"), Status::Waiting) << c.name;
        EXPECT_EQ(out.Pending(), c.pending + 1) << c.name;
        // The write notification.
        link.script.clear();
        EXPECT_EQ(out.Flush(), Status::Sent) << c.name;
        EXPECT_EQ(link.received, "hello world!") << c.name;
        EXPECT_EQ(out.Pending(), 0u) << c.name;
    }
}

TEST(OutgoingBuffer, AFailureIsReportedOnceAndEndsTheSending) {
    ScriptedLink link;
    link.script = {{4}, {0, true}, {.error = 10054}};
    OutgoingBuffer out([&](std::string_view b) { return link.Write(b); });
    EXPECT_EQ(out.Send("USER anonymous\r\n"), Status::Waiting);
    EXPECT_EQ(out.Flush(), Status::Failed);
    EXPECT_EQ(out.Error(), 10054);
    EXPECT_EQ(out.Pending(), 0u);
    const int writes = link.writes;
    // Later bytes and notifications neither write nor report again.
    EXPECT_EQ(out.Send("PASS x\r\n"), Status::Broken);
    EXPECT_EQ(out.Flush(), Status::Broken);
    EXPECT_EQ(link.writes, writes);
    EXPECT_EQ(link.received, "USER");
    // A new connection starts whole.
    out.Reset();
    EXPECT_EQ(out.Error(), 0);
    EXPECT_EQ(out.Send("QUIT\r\n"), Status::Sent);
    EXPECT_EQ(link.received, "USERQUIT\r\n");
}

TEST(OutgoingBuffer, ALargeRequestThroughAConnectionThatTakesLittle) {
    std::string request(200000, '\0');
    for (size_t i = 0; i < request.size(); ++i)
        request[i] = static_cast<char>('a' + i * 7 % 26);
    ScriptedLink link;
    OutgoingBuffer out([&](std::string_view b) { return link.Write(b); });
    // 1000 bytes per notification, the way a slow peer drains a small window.
    link.script = {{1000}, {0, true}};
    Status s = out.Send(request);
    int notifications = 0;
    while (s == Status::Waiting && notifications < 1000) {
        link.script = {{1000}, {0, true}};
        s = out.Flush();
        ++notifications;
    }
    EXPECT_EQ(s, Status::Sent);
    EXPECT_EQ(notifications, 199);
    EXPECT_TRUE(link.received == request);
}
