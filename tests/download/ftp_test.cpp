#include "download/engine/engine_errors.h"
#include "download/engine/ftp_dialogue.h"
#include "download/engine/ftp_reply.h"
#include "support/every_split.h"

#include <gtest/gtest.h>
#include <set>
#include <vector>

using namespace tumoli::download;
using tumoli::test::EverySplit;

TEST(FtpReply, AssemblingReplies) {
    FtpReplyReader r;
    r.Feed("220-Welcome\r\n220-to the");
    EXPECT_FALSE(r.Next()); // a "220-" banner waits for its end
    r.Feed(" server\r\n220 Ready\r\n331 Pass");
    EXPECT_EQ(r.Next(), "220-Welcome\r\n220-to the server\r\n220 Ready\r\n");
    EXPECT_FALSE(r.Next());
    r.Feed("word please\r\n\r\n\r\n230 OK\r\n");
    EXPECT_EQ(r.Next(), "331 Password please\r\n");
    EXPECT_EQ(r.Next(), "230 OK\r\n");
    EXPECT_FALSE(r.Next());
    // Lines inside a multi-line reply may start with other numbers.
    r.Feed("211-Features\r\n 213 not the end\r\n211 End\r\n");
    EXPECT_EQ(r.Next(), "211-Features\r\n 213 not the end\r\n211 End\r\n");
}

TEST(FtpReply, Numbers) {
    EXPECT_EQ(ReplyNumber("550 No such file\r\n"), 550);
    EXPECT_EQ(ReplyNumber("hello"), 0);
    EXPECT_EQ(ReplyCode("220-a\r\n220 b\r\n"), 220);
    EXPECT_EQ(ReplyCode("213 20151021072800\r\n"), 213);
    EXPECT_EQ(ReplyCode("550 File 213 missing\r\n"), 550);
    EXPECT_EQ(ReplyCode("text\r\n"), 0);
    EXPECT_EQ(ReplyCode("226"), 226);
}

TEST(FtpReply, PassiveLengthAndPort) {
    const auto p = ParsePassiveReply("227 Entering Passive Mode (192,168,1,2,19,137)\r\n");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Address, "192.168.1.2");
    EXPECT_EQ(p->Port, 5001);
    for (const char* bad : {"227 Entering Passive Mode", "227 (1,2,3,4,5)", "227 (1,2,3,4,5,256)",
                            "227 (a,b,c,d,e,f)", "227 (1,2,3,4,5,6", "227 )1,2,3,4,5,6("})
        EXPECT_FALSE(ParsePassiveReply(bad)) << bad;
    EXPECT_EQ(ParseOpeningLength("150 Opening BINARY mode data connection for a.zip (4096 bytes)"),
              4096);
    EXPECT_FALSE(ParseOpeningLength("150 Opening BINARY mode data connection"));
    EXPECT_EQ(PortCommand("127.0.0.1", 3001), "PORT 127,0,0,1,11,185");
}

namespace {

// Records what the dialogue asks for, as lines.
class FakeHost : public FtpDialogueHost {
public:
    void ShowReply(const std::string& text) override { log.push_back("show " + text); }
    void SendCommand(const std::string& command) override { log.push_back("send " + command); }
    void RaiseError(int number, const std::string& text) override {
        log.push_back("error " + std::to_string(number) + " " + text);
    }
    void ConnectData(const std::string& address, uint16_t port) override {
        log.push_back("connect " + address + ":" + std::to_string(port));
    }
    std::string ListenForData() override {
        log.push_back("listen");
        return "PORT 127,0,0,1,11,185";
    }
    void CloseData() override { log.push_back("close data"); }
    void RestartFile() override { log.push_back("restart file"); }
    void ResumeMisfit() override { log.push_back("misfit"); }
    bool StillRunning() const override { return running; }
    std::vector<std::string> Take() { return std::exchange(log, {}); }
    std::vector<std::string> log;
    bool running = true;
};

using Log = std::vector<std::string>;

} // namespace

TEST(FtpDialogue, PassiveDownloadFromLoginToTransfer) {
    FtpTransfer t;
    t.Password = "anon@x";
    t.Path = "/pub/a.zip";
    t.Language = kLangEnglish;
    FakeHost host;
    FtpDialogue d(t, host);
    d.OnReply("220-Hi\r\n220 Ready\r\n");
    EXPECT_EQ(host.Take(), (Log{"show 220-Hi\r\n220 Ready", "send USER anonymous"}));
    d.OnReply("331 Please specify the password.\r\n");
    EXPECT_EQ(host.Take(), (Log{"show 331 Please specify the password.", "send PASS anon@x"}));
    d.OnReply("230 Login successful.\r\n");
    EXPECT_EQ(host.Take(), (Log{"show 230 Login successful.User logged in.", "send REST 100"}));
    d.OnReply("350 Restart position accepted (100).\r\n");
    EXPECT_TRUE(d.ResumeSupported());
    EXPECT_EQ(
        host.Take(),
        (Log{"show 350 Restart position accepted (100).This site can resume broken downloads.",
             "send REST 0"}));
    d.OnReply("350 Restart position accepted (0).\r\n");
    EXPECT_EQ(host.Take().back(), "send MDTM /pub/a.zip");
    d.OnReply("213 20151021072800\r\n");
    EXPECT_EQ(t.Last_Modified, "FTP 20151021072800");
    EXPECT_EQ(host.Take().back(), "send TYPE I");
    d.OnReply("200 Switching to Binary mode.\r\n");
    EXPECT_EQ(host.Take().back(), "send SIZE /pub/a.zip");
    d.OnReply("213 4096\r\n");
    EXPECT_EQ(t.TotalLength, 4096);
    EXPECT_EQ(host.Take().back(), "send PASV");
    d.OnReply("227 Entering Passive Mode (127,0,0,1,19,137).\r\n");
    EXPECT_EQ(host.Take(),
              (Log{"connect 127.0.0.1:5001", "show 227 Entering Passive Mode (127,0,0,1,19,137).",
                   "send RETR /pub/a.zip"}));
    d.OnReply("150 Opening BINARY mode data connection for a.zip (4096 bytes).\r\n");
    EXPECT_EQ(d.CurrentStep(), FtpDialogue::Transfer);
    EXPECT_EQ(
        host.Take(),
        (Log{
            "show 150 Opening BINARY mode data connection for a.zip (4096 bytes).Downloading..."}));
    d.OnReply("226 Transfer complete.\r\n");
    EXPECT_EQ(host.Take(), (Log{"show 226 Transfer complete."}));
}

TEST(FtpDialogue, ResumeProbeAfterTypeAndSizeRetry) {
    FtpTransfer t;
    t.Path = "/pub/a.zip";
    t.RangeStart = 1000;
    t.Language = kLangEnglish;
    t.PortMode = true;
    FakeHost host;
    FtpDialogue d(t, host);
    for (const char* r : {"220 Hi\r\n", "331 Pw\r\n", "230 In\r\n"})
        d.OnReply(r);
    host.Take();
    d.OnReply("500 REST not understood in ASCII mode\r\n");
    EXPECT_EQ(host.Take().back(), "send TYPE I");
    EXPECT_EQ(d.CurrentStep(), FtpDialogue::ProbeType);
    d.OnReply("200 Binary\r\n");
    EXPECT_EQ(host.Take().back(), "send REST 100");
    d.OnReply("350 Restarting at 100\r\n");
    EXPECT_TRUE(d.ResumeSupported());
    EXPECT_EQ(host.Take().back(), "send REST 0");
    d.OnReply("350 Restarting at 0\r\n");
    d.OnReply("550 No MDTM\r\n");
    // TYPE I went out during the probe: straight on to SIZE.
    EXPECT_EQ(host.Take().back(), "send SIZE /pub/a.zip");
    d.OnReply("550 Could not get file size.\r\n");
    EXPECT_EQ(host.Take(), (Log{"show 550 Could not get file size.", "send SIZE pub/a.zip"}));
    d.OnReply("550 Could not get file size.\r\n");
    EXPECT_EQ(host.Take(),
              (Log{"listen", "show 550 Could not get file size.", "send PORT 127,0,0,1,11,185"}));
    d.OnReply("200 PORT command successful.\r\n");
    EXPECT_EQ(host.Take().back(), "send REST 1000");
    d.OnReply("350 Restart position accepted (1000).\r\n");
    EXPECT_EQ(host.Take().back(), "send RETR pub/a.zip");
    d.OnReply("150 Opening BINARY mode data connection for a.zip (3096 bytes).\r\n");
    EXPECT_EQ(t.TotalLength, 3096); // no SIZE answer: the 150 length
    host.Take();
    // Aborted mid-way: reconnect and resume where the file stands.
    t.Position = 2000;
    d.OnReply("426 Failure writing network stream.\r\n");
    EXPECT_EQ(t.RangeStart, 2000);
    EXPECT_EQ(host.Take(), (Log{"close data", "listen", "show 426 Failure writing network stream.",
                                "send PORT 127,0,0,1,11,185"}));
}

TEST(FtpDialogue, RefusalsAndErrors) {
    FtpTransfer t;
    t.Path = "/a";
    t.RangeStart = 10;
    t.Language = kLangEnglish;
    FakeHost host;
    FtpDialogue d(t, host);
    d.OnReply("Welcome, but no code\r\n");
    EXPECT_EQ(host.Take(), (Log{"show Welcome, but no code"})); // only shown
    d.OnReply("421 Too many users\r\n");
    EXPECT_EQ(host.Take(), (Log{"error 421 421 Too many users", "show 421 Too many users"}));
    EXPECT_EQ(d.CurrentStep(), FtpDialogue::Greeting);
    d.OnReply("220 Hi\r\n");
    d.OnReply("331 Pw\r\n");
    host.Take();
    d.OnReply("530 Login incorrect.\r\n");
    EXPECT_EQ(host.Take().front(), "error 530 530 Login incorrect.");
    d.OnReply("230 In\r\n");
    d.OnReply("502 No REST\r\n");
    d.OnReply("200 Binary\r\n");
    host.Take();
    d.OnReply("502 No REST\r\n"); // after TYPE I: cannot resume, with an offset asked for
    EXPECT_EQ(host.Take(),
              (Log{"error " + std::to_string(kErrCannotResume) +
                       " This site can't resume broken downloads!",
                   "show 502 No RESTThis site can't resume broken downloads!", "send REST 0"}));
    EXPECT_FALSE(d.ResumeSupported());
}

TEST(FtpDialogue, StopsWhenTheHandlerStoppedTheDownload) {
    FtpTransfer t;
    FakeHost host;
    FtpDialogue d(t, host);
    host.running = false;
    d.OnReply("421 Bye\r\n");
    EXPECT_EQ(host.Take(), (Log{"error 421 421 Bye"}));
}

TEST(FtpDialogue, StepChangesAreTracedByName) {
    FtpTransfer t;
    t.Path = "/a";
    FakeHost host;
    FtpDialogue d(t, host);
    std::vector<std::string> trace;
    d.Trace = [&](std::string_view machine, std::string_view from, std::string_view to) {
        trace.push_back(std::string(machine) + " " + std::string(from) + ">" + std::string(to));
    };
    for (const char* r : {"220 Hi\r\n", "331 Pw\r\n", "230 In\r\n", "350 Ok\r\n", "350 Ok\r\n",
                          "213 20151021072800\r\n", "200 Binary\r\n", "213 10\r\n"})
        d.OnReply(r);
    EXPECT_EQ(trace, (Log{"ftp Greeting>User", "ftp User>Pass", "ftp Pass>RestProbe",
                          "ftp RestProbe>RestZero", "ftp RestZero>Mdtm", "ftp Mdtm>Type",
                          "ftp Type>Size", "ftp Size>Pasv"}));
    // Every step has a name of its own.
    std::set<std::string_view> names;
    for (auto step :
         {FtpDialogue::Greeting, FtpDialogue::User, FtpDialogue::Pass, FtpDialogue::RestProbe,
          FtpDialogue::ProbeType, FtpDialogue::RestZero, FtpDialogue::Mdtm, FtpDialogue::Type,
          FtpDialogue::Size, FtpDialogue::Pasv, FtpDialogue::RestOffset, FtpDialogue::Retr,
          FtpDialogue::Transfer, FtpDialogue::Port})
        names.insert(FtpDialogue::StepName(step));
    EXPECT_EQ(names.size(), 14u);
    EXPECT_EQ(names.count("?"), 0u);
}

namespace {

std::vector<std::string> Assemble(const std::vector<std::string_view>& pieces) {
    FtpReplyReader r;
    std::vector<std::string> replies;
    for (const auto piece : pieces) {
        r.Feed(piece);
        while (auto reply = r.Next())
            replies.push_back(*reply);
    }
    return replies;
}
} // namespace

TEST(FtpReply, OddRepliesWholeAndSplitAnywhere) {
    struct Case {
        std::string bytes;
        Log replies;              // as the reader hands them out
        std::vector<int> codes;   // ReplyCode of each
        std::vector<int> numbers; // ReplyNumber of each
    };
    const Case cases[] = {
        {"no code here\r\n", {"no code here\r\n"}, {0}, {0}},
        {"22\r\n", {"22\r\n"}, {0}, {22}},
        {"2200 x\r\n", {"2200 x\r\n"}, {0}, {2200}},
        {"99999999999 x\r\n", {"99999999999 x\r\n"}, {0}, {999999999}}, // nine digits at most
        {std::string("\0\0\0\r\n", 5), {std::string("\0\0\0\r\n", 5)}, {0}, {0}},
        // A multi-line reply ends only with its own code.
        {"220-start\r\n221 other\r\n", {}, {}, {}},
        {"220-a\r\n221 b\r\n220 c\r\n", {"220-a\r\n221 b\r\n220 c\r\n"}, {220}, {220}},
        {"220-a\r\n220-b\r\n220\r\n", {"220-a\r\n220-b\r\n220\r\n"}, {220}, {220}},
        {"550-\r\n", {}, {}, {}},
        {"331 no line end", {}, {}, {}},
        {"\r\n\r\n\r\n", {}, {}, {}},
        {"  \t\r\n331 x\r\n", {"331 x\r\n"}, {331}, {331}},
        {"2\r\n20 x\r\n220 ok\r\n", {"2\r\n", "20 x\r\n", "220 ok\r\n"}, {0, 0, 220}, {2, 20, 220}},
        {"220 bare LF\n331 next\n", {"220 bare LF\n", "331 next\n"}, {220, 331}, {220, 331}},
    };
    for (const auto& c : cases) {
        const std::string label = testing::PrintToString(c.bytes);
        for (const auto& pieces : EverySplit(c.bytes))
            ASSERT_EQ(Assemble(pieces), c.replies) << label << " in " << pieces.size();
        std::vector<int> codes, numbers;
        for (const auto& reply : c.replies) {
            codes.push_back(ReplyCode(reply));
            numbers.push_back(ReplyNumber(reply));
        }
        EXPECT_EQ(codes, c.codes) << label;
        EXPECT_EQ(numbers, c.numbers) << label;
    }
}

TEST(FtpReply, BrokenPassiveRepliesWholeAndSplitAnywhere) {
    const std::string cases[] = {
        "227 Entering Passive Mode\r\n",
        "227 (1,2,3,4,5)\r\n",
        "227 (1,2,3,4,5,256)\r\n",
        "227 (256,0,0,1,0,21)\r\n",
        "227 (a,b,c,d,e,f)\r\n",
        "227 (1,2,3,4,5,6\r\n",
        "227 )1,2,3,4,5,6(\r\n",
        "227 (1,2,3,4,,6)\r\n",
        "227 (1,2,3,4,5,-6)\r\n",
        "227 (1,2,3,4,5,6666)\r\n",
        "227 ( , , , , , )\r\n",
        "227 (1.2.3.4,5,6)\r\n",
        std::string("227 (\0,2,3,4,5,6)\r\n", 19),
    };
    for (const auto& reply : cases) {
        const std::string label = testing::PrintToString(reply);
        EXPECT_FALSE(ParsePassiveReply(reply)) << label;
        for (const auto& pieces : EverySplit(reply)) {
            // A dialogue that asked for PASV refuses the reply and opens nothing.
            FtpTransfer t;
            t.Path = "/a";
            FakeHost host;
            FtpDialogue d(t, host);
            for (const char* r : {"220 Hi\r\n", "331 Pw\r\n", "230 In\r\n", "350 Ok\r\n",
                                  "350 Ok\r\n", "213 1\r\n", "200 Binary\r\n", "213 10\r\n"})
                d.OnReply(r);
            ASSERT_EQ(d.CurrentStep(), FtpDialogue::Pasv);
            host.Take();
            for (const auto& r : Assemble(pieces))
                d.OnReply(r);
            const std::string shown = reply.substr(0, reply.size() - 2);
            ASSERT_EQ(host.Take(), (Log{"error 227 " + shown, "show " + shown})) << label;
            EXPECT_EQ(d.CurrentStep(), FtpDialogue::Pasv);
        }
    }
}
