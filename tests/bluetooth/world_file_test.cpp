// The world file's links: where a link may lead (loopback TCP and Unix
// sockets, nothing else), its connect time and its faults.

#include "bluetooth/emulator/world_file.h"

#include <gtest/gtest.h>

using namespace tumoli::emulator;

// Each case pairs a target text with whether it is accepted. Rejected cases leave host and port at
// their defaults, which the loop never reads because it skips rejected cases.
TEST(WorldFile, LinkTargetsLeadOnlyToThisMachine) {
    struct Case {
        const char* text;
        bool accepted;
        const char* host = "";
        int port = 0;
    };
    const Case cases[] = {
        {"tcp:127.0.0.1:6500", true, "127.0.0.1", 6500},
        {"tcp:127.1.2.3:1", true, "127.1.2.3", 1},
        {"tcp:[::1]:65535", true, "::1", 65535},
        {"tcp:10.0.0.1:6500", false},
        {"tcp:128.0.0.1:6500", false},
        {"tcp:localhost:6500", false}, // a name could resolve anywhere
        {"tcp:127.0.0.1:0", false},
        {"tcp:127.0.0.1:65536", false},
        {"tcp:127.0.0.1:+80", false},
        {"tcp:127.0.0.1", false},
        {"tcp:127.0.0.256:80", false},
        {"tcp:127.0.0:80", false},
        {"tcp:127.0.0.1.5:80", false},
        {"tcp:0127.0.0.1:80", false},
        {"tcp:127.0.0.01:80", false},
        {"tcp:[::2]:80", false},
        {"tcp:[::ffff:127.0.0.1]:80", false},
        {"udp:127.0.0.1:80", false},
        {"unix:phone.sock", false}, // relative: it would depend on where the program runs
        {"unix:/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto t = ParseLinkTarget(c.text);
        // ASSERT stops at the first case whose acceptance is wrong, and SCOPED_TRACE names that
        // case's text in the failure.
        ASSERT_EQ(t.has_value(), c.accepted);
        if (!t) continue;
        EXPECT_EQ(t->Family, LinkTarget::Kind::Tcp);
        EXPECT_EQ(t->Host, c.host);
        EXPECT_EQ(t->Port, c.port);
    }
    const auto u = ParseLinkTarget("unix:/run/user/1000/phone.sock");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->Family, LinkTarget::Kind::Unix);
    EXPECT_EQ(u->Path, "/run/user/1000/phone.sock");
    // The rejected path is one slash and 107 letters, 108 characters in all.
    EXPECT_FALSE(ParseLinkTarget("unix:/" + std::string(107, 'x'))); // longer than a socket path
}

TEST(WorldFile, LinkFaults) {
    struct Case {
        const char* text;
        bool accepted;
        LinkFault::Kind what = LinkFault::Kind::None;
        uint64_t after = 0;
    };
    // Only stall and drop take an "after N" count, and a bare stall or drop means 0. Refuse and
    // hang reject any count. The count must be a plain non-negative number with nothing after it,
    // and an unknown fault word is rejected.
    const Case cases[] = {
        {"refuse", true, LinkFault::Kind::Refuse, 0},
        {"hang", true, LinkFault::Kind::Hang, 0},
        {"hang after 10", false},
        {"stall", true, LinkFault::Kind::Stall, 0},
        {"stall after 4096", true, LinkFault::Kind::Stall, 4096},
        {"drop after 0", true, LinkFault::Kind::Drop, 0},
        {"drop", true, LinkFault::Kind::Drop, 0},
        {"drop after", false},
        {"drop before 10", false},
        {"drop after -1", false},
        {"drop after 10 bytes", false},
        {"refuse after 10", false},
        {"reset", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto f = ParseLinkFault(c.text);
        ASSERT_EQ(f.has_value(), c.accepted);
        if (!f) continue;
        EXPECT_EQ(f->What, c.what);
        EXPECT_EQ(f->AfterBytes, c.after);
    }
}

TEST(WorldFile, ALinkWithItsTimeAndFault) {
    // Link 9 gets a target, a connect time and a fault. Link 4 has only a fault, so a fault may
    // stand on a link with no target. com_ports is split on runs of spaces and keeps each name's
    // letter case.
    const auto parsed = ParseWorld("[radio]\nstack = toshiba\ncom_ports = COM2  com3\n"
                                   "[device]\naddress = (00:1A:2B:3C:4D:5E)\n"
                                   "pin = 2468\nauth = yes\n"
                                   "link.9 = unix:/tmp/phone.sock\n"
                                   "link.9.connect_ms = 250\n"
                                   "link.9.fault = drop after 4096\n"
                                   "link.4.fault = refuse\n");
    ASSERT_TRUE(std::holds_alternative<World>(parsed));
    const World& w = std::get<World>(parsed);
    EXPECT_EQ(w.Radios[0].ComPorts, (std::vector<std::string>{"COM2", "com3"}));
    EXPECT_TRUE(w.Devices[0].Authenticates);
    EXPECT_EQ(w.Devices[0].Pin, "2468");
    const auto& links = w.Devices[0].Links;
    // The three link.9 keys make one entry and link.4 another; entries are looked up by the number
    // in their key.
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links.at(9).Target->Path, "/tmp/phone.sock");
    EXPECT_EQ(links.at(9).ConnectMs, 250);
    EXPECT_EQ(links.at(9).Fault.What, LinkFault::Kind::Drop);
    EXPECT_EQ(links.at(9).Fault.AfterBytes, 4096u);
    EXPECT_FALSE(links.at(4).Target); // refused without a target
    EXPECT_EQ(links.at(4).Fault.What, LinkFault::Kind::Refuse);
}

TEST(WorldFile, ABadLinkIsReportedWithItsLine) {
    struct Case {
        const char* line;
        const char* message;
    };
    const Case cases[] = {
        {"link.9 = tcp:192.168.1.5:650",
         "bad value for link.9: a link leads to tcp:127.x.x.x:PORT, tcp:[::1]:PORT or "
         "unix:/PATH, nowhere else"},
        {"link.31 = tcp:127.0.0.1:650", "bad value for link.31"},
        {"link.9.connect_ms = -1", "bad value for link.9.connect_ms"},
        {"link.9.fault = explode", "bad value for link.9.fault"},
        {"link.9.speed = 10", "unknown key link.9.speed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto parsed =
            ParseWorld(std::string("[device]\naddress = (00:1A:2B:3C:4D:5E)\n") + c.line + "\n");
        ASSERT_TRUE(std::holds_alternative<WorldError>(parsed));
        EXPECT_EQ(std::get<WorldError>(parsed).Line, 3);
        EXPECT_EQ(std::get<WorldError>(parsed).Message, c.message);
    }
    // One unacceptable name makes the whole com_ports value bad; only the message is checked here.
    const auto parsed = ParseWorld("[radio]\ncom_ports = COM2 TOOLONG7\n");
    ASSERT_TRUE(std::holds_alternative<WorldError>(parsed));
    EXPECT_EQ(std::get<WorldError>(parsed).Message, "bad value for com_ports");
}
