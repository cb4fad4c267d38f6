// The AT start of a cable phone over a socketpair: per model, with echoes and
// replies that come one byte at a time, CONNECT as an end, leftovers that
// never reach OBEX, and a failed start that sends no DISCONNECT.

#include "client_fixture.h"
#include "support/pump.h"

#include <chrono>
#include <gtest/gtest.h>

using namespace tumoli::bluetooth;
using namespace tumoli::test;

namespace {

// A cable phone: echoes each command, answers it byte by byte, switches to
// OBEX after `switchCommand`, and answers OBEX like AcceptAll.
ScriptedPhone::Script CablePhone(std::string switchCommand, std::string switchReply,
                                 bool failSwitch = false) {
    auto obex = AcceptAll(1024);
    auto inObex = std::make_shared<bool>(false);
    return [=](const Bytes& r, int i) {
        if (*inObex) return obex(r, i);
        const std::string line(r.begin(), r.end());
        std::string reply = line + "\r";
        const bool switches = line == switchCommand && !failSwitch;
        if (line == switchCommand)
            reply += failSwitch ? "\r\nERROR\r\n" : switchReply;
        else
            reply += "\r\nOK\r\n";
        PhoneAction a;
        for (const char c : reply)
            a.Pieces.push_back({static_cast<uint8_t>(c)});
        a.PauseMs = 1;
        a.StartObex = switches;
        *inObex = switches;
        return a;
    };
}

std::vector<std::string> ATLines(const ScriptedPhone& phone) {
    std::vector<std::string> lines;
    for (const Bytes& r : phone.Requests())
        if (!r.empty() && r[0] == 'A') lines.emplace_back(r.begin(), r.end());
    return lines;
}

} // namespace

TEST(ATStart, EachModelSwitchesThePhoneToObex) {
    struct Case {
        TBFModel model;
        std::vector<std::string> lines;
        std::string reply;
    };
    const Case cases[] = {
        {dmUnknown, {"ATZ"}, "\r\nOK\r\n"},
        {dmSiemens, {"ATZ", "AT^SQWE=3"}, "\r\nOK\r\n"},
        // CONNECT ends the reply; the CR LF behind it never reaches OBEX.
        {dmSonyEricsson, {"ATZ", "AT+CPROT=0"}, "\r\nCONNECT\r\n"},
        {dmMotorolaC650, {"ATZ", "AT+MODE=22"}, "\r\nOK\r\n"},
    };
    for (const Case& c : cases) {
        ScriptedPhone phone(CablePhone(c.lines.back(), c.reply), true);
        PushClient p(phone);
        p.client.SetTransport(atCOM);
        p.client.COMPortTransport().SetModel(c.model);
        p.client.ATPauseMs = 30;
        p.client.Open();
        EXPECT_TRUE(p.client.ATStarted()) << c.lines.back();
        MemoryStream s(Pattern(3000));
        p.client.Put(&s, "x");
        p.client.Close();
        EXPECT_EQ(ATLines(phone), c.lines);
        EXPECT_EQ(BodyOf(phone.Requests()), Pattern(3000));
        EXPECT_EQ(phone.Opcodes().back(), 0x81) << c.lines.back();
    }
}

TEST(ATStart, AnInitCommandTypedLooselyFindsItsModel) {
    ScriptedPhone phone(CablePhone("AT+CPROT=0", "\r\nCONNECT\r\n"), true);
    PushClient p(phone);
    p.client.SetTransport(atCOM);
    p.client.COMPortTransport().SetInitCommand(" at+cprot=0 ");
    EXPECT_EQ(p.client.COMPortTransport().Model(), dmSonyEricsson);
    p.client.ATPauseMs = 30;
    p.client.Open();
    EXPECT_EQ(ATLines(phone), (std::vector<std::string>{"ATZ", "AT+CPROT=0"}));
}

TEST(ATStart, WithoutInitCommandOnlyATZAndTheFullPause) {
    ScriptedPhone phone(CablePhone("ATZ", "\r\nOK\r\n"), true);
    PushClient p(phone);
    p.client.SetTransport(atCOM);
    const auto start = std::chrono::steady_clock::now();
    p.client.Open();
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(1000));
    EXPECT_EQ(ATLines(phone), std::vector<std::string>{"ATZ"});
}

TEST(ATStart, AnErrorFailsTheOpenAndSendsNoDisconnect) {
    ScriptedPhone phone(CablePhone("AT^SQWE=3", "", true), true);
    PushClient p(phone);
    p.client.SetTransport(atCOM);
    p.client.COMPortTransport().SetModel(dmSiemens);
    p.client.ATPauseMs = 30;
    try {
        p.client.Open();
        FAIL();
    } catch (const BFError& e) {
        EXPECT_EQ(std::string(e.what()), "Error initializing OBEX session. \r\nAT^SQWE=3 ERROR");
    }
    EXPECT_FALSE(p.client.Active());
    EXPECT_FALSE(p.client.ATStarted());
    EXPECT_EQ(p.disconnects, 1);
    EXPECT_TRUE(PumpUntil([&] { return phone.LinkClosed(); }));
    EXPECT_EQ(ATLines(phone), (std::vector<std::string>{"ATZ", "AT^SQWE=3"}));
    EXPECT_TRUE(phone.Opcodes().size() == 2); // the two AT lines, no OBEX at all
}
