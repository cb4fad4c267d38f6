// Pushes to our test phone on libopenobex, the real OBEX library: over TCP
// (names in Chinese and beyond the 16-bit plane, empty files, the packet
// sizes 255, 1024 and 65535), refusals, a drop and a stall; over a
// pseudo-terminal as a COM port with each model's AT dialogue; and the
// tumoli_push tool's lines and exit status.

#include "bluetooth/transfer/link/client_errors.h"
#include "bluetooth/transfer/link/client_paths.h"
#include "bluetooth/transfer/link/serial_rate.h"
#include "bluetooth/transfer/link/tcp_path.h"
#include "bluetooth/transfer/obex/object_push_client.h"
#include "client_fixture.h"
#include "support/child_process.h"
#include "support/phone_process.h"
#include "support/pump.h"
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tumoli::bluetooth;
using namespace tumoli::test;
namespace fs = std::filesystem;

namespace {

const std::string kPhone = TUMOLI_PHONE;
const std::string kPush = TUMOLI_PUSH;

// Runs the call and returns the what() text of any std::exception it throws, so a test can compare
// the exact message; when nothing throws the result is "(no error)", which keeps an EXPECT_EQ
// failure readable. Exceptions not derived from std::exception pass through.
std::string ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

struct TcpPhone {
    // The lambda runs during member initialization and appends --inbox and a tcp listener on port
    // 0 after the caller's options, so the phone picks a free port that TcpPort later reports. It
    // reads inbox, which works only because inbox is declared, and so initialized, before process.
    TcpPhone(const TempDir& dir, std::vector<std::string> options)
        : inbox(dir / "inbox"), process(kPhone, [&] {
              options.insert(options.end(), {"--inbox", inbox, "tcp:127.0.0.1:0"});
              return options;
          }()) {}
    std::string inbox;
    PhoneProcess process;
};

struct ComPhone {
    // The phone serves a pseudo-terminal published as COM `number` in the
    // test's own COM folder.
    ComPhone(const TempDir& dir, int number, std::vector<std::string> options)
        : folder(dir / "com"), inbox(dir / "inbox"), process(kPhone, [&] {
              // The folder must exist and KEST_COM_DIR must name it before the phone starts; the
              // same variable is what the client's COM lookup in this process reads, as the last
              // COM folder test shows by changing it. folder and inbox are declared before
              // process, so both are set when this lambda runs.
              fs::create_directories(folder);
              ::setenv("KEST_COM_DIR", folder.c_str(), 1);
              options.insert(options.end(),
                             {"--inbox", inbox, "pty:" + folder + "/COM" + std::to_string(number)});
              return options;
          }()) {}
    // Clearing the variable keeps a later test from finding this test's folder.
    ~ComPhone() { ::unsetenv("KEST_COM_DIR"); }
    std::string folder;
    std::string inbox;
    PhoneProcess process;
};

// Counts OnDisconnect calls for the "exactly one disconnect" checks. The handler captures this, so
// a Counted must stay where it was built; a copy would keep counting into the original.
struct Counted {
    explicit Counted(ClientPaths& paths) : client(paths) {
        client.OnDisconnect = [this](TBFCustomClient&) { ++disconnects; };
    }
    TBFObjectPushClient client;
    int disconnects = 0;
};

} // namespace

TEST(PhonePush, NamesSizesAndPacketSizesArriveByteForByte) {
    struct File {
        std::string name;
        size_t size;
        // What the phone stores it as, when not the same bytes.
        std::string stored = "";
        // An empty stored means the phone keeps the name unchanged; only the GBK-encoded entry
        // sets it, and that file is looked up under its third field.
        const std::string& Stored() const { return stored.empty() ? name : stored; }
    };
    const std::vector<File> files = {{"铃声 好听.mp3", 70000},
                                     {"empty.txt", 0},
                                     {"表情\U0001F600.gif", 1019},
                                     {"a", 1},
                                     {"exactly.bin", 249},
                                     {"big.jar", 300000},
                                     // A name in the GBK code page, as older programs wrote it.
                                     {"\xD6\xD0\xCE\xC4.jpg", 500, "中文.jpg"}};
    // Each packet size gets a fresh folder and phone, and all files go over one session.
    for (const char* mtu : {"255", "1024", "65535"}) {
        TempDir dir;
        TcpPhone phone(dir, {"--mtu", mtu});
        const uint16_t port = phone.process.TcpPort();
        ASSERT_NE(port, 0);
        TcpClientPaths paths("127.0.0.1", port);
        Counted c(paths);
        // The client offers 65535, the largest size, so the size agreed at Open is the phone's
        // --mtu, e.g. 255 on the first run.
        c.client.SetPacketSize(65535);
        c.client.Open();
        EXPECT_EQ(c.client.PeerPacketSize(), std::stoi(mtu));
        for (const File& f : files) {
            WriteFile(dir / f.name, Pattern(f.size));
            c.client.PutFile(dir / f.name);
            // The phone's "received" line is awaited before the inbox is read, so the comparison
            // does not see a half-written file.
            EXPECT_TRUE(phone.process.WaitForLine("received " + f.Stored()))
                << mtu << " " << f.Stored();
            EXPECT_TRUE(ReadFile(phone.inbox + "/" + f.Stored()) == Pattern(f.size))
                << mtu << " " << f.Stored();
        }
        c.client.Close();
        EXPECT_TRUE(phone.process.WaitForLine("disconnected")) << mtu;
        // Close must raise OnDisconnect exactly once per session.
        EXPECT_EQ(c.disconnects, 1);
    }
}

TEST(PhonePush, RefusalsCarryThePhonesTextAndKeepOrCloseTheLink) {
    TempDir dir;
    WriteFile(dir / "x.bin", Pattern(5000));
    {
        // The phone refuses with 0x43; the message shows $C3, that code with its final bit set,
        // then "\n\r" and the phone's text, from which the 0x1B byte is gone while "[0m" is kept.
        TcpPhone phone(dir, {"--refuse-first", "0x43", "--refuse-text", "空间不足\x1b[0m"});
        TcpClientPaths paths("127.0.0.1", phone.process.TcpPort());
        Counted c(paths);
        c.client.Open();
        EXPECT_EQ(ErrorOf([&] { c.client.PutFile(dir / "x.bin"); }),
                  "OBEX Error: ($C3) Forbidden\n\r空间不足[0m");
        // This refusal leaves the session open.
        EXPECT_TRUE(c.client.Active());
        EXPECT_TRUE(phone.process.WaitForLine("refused x.bin"));
    }
    {
        // This refusal, from --refuse-body, shows as $E0; unlike the first case the link is
        // closed, OnDisconnect fires once and no partial x.bin stays in the inbox.
        TcpPhone phone(dir, {"--refuse-body", "3:0x60"});
        TcpClientPaths paths("127.0.0.1", phone.process.TcpPort());
        Counted c(paths);
        c.client.Open();
        EXPECT_EQ(ErrorOf([&] { c.client.PutFile(dir / "x.bin"); }),
                  "OBEX Error: ($E0) Database Full\n\r");
        EXPECT_FALSE(c.client.Active());
        EXPECT_EQ(c.disconnects, 1);
        EXPECT_FALSE(fs::exists(phone.inbox + "/x.bin"));
    }
}

TEST(PhonePush, ADropMidFileFailsWithOneDisconnectAndAStallTimesOut) {
    TempDir dir;
    WriteFile(dir / "x.bin", Pattern(200000));
    {
        TcpPhone phone(dir, {"--drop-after", "20000"});
        TcpClientPaths paths("127.0.0.1", phone.process.TcpPort());
        Counted c(paths);
        c.client.Open();
        // A drop mid-file surfaces as TBFOSError and leaves the client inactive.
        EXPECT_THROW(c.client.PutFile(dir / "x.bin"), TBFOSError);
        EXPECT_FALSE(c.client.Active());
        // The predicate never holds, so the pump runs for its whole limit and lets any late
        // disconnect event arrive before the count is checked; a second event would show as 2.
        PumpUntil([] { return false; }, 50);
        EXPECT_EQ(c.disconnects, 1);
        EXPECT_TRUE(phone.process.WaitForLine("dropped x.bin"));
        EXPECT_FALSE(fs::exists(phone.inbox + "/x.bin"));
    }
    {
        TcpPhone phone(dir, {"--stall-after", "20000"});
        TcpClientPaths paths("127.0.0.1", phone.process.TcpPort());
        Counted c(paths);
        // With a read time-out of 300, a phone that stops answering ends the put with
        // kErrorConnectionAborted instead of hanging; ADD_FAILURE marks a PutFile that returns
        // normally.
        c.client.SetReadTimeOut(300);
        c.client.Open();
        try {
            c.client.PutFile(dir / "x.bin");
            ADD_FAILURE();
        } catch (const TBFOSError& e) {
            EXPECT_EQ(e.Code(), kErrorConnectionAborted);
        }
        EXPECT_EQ(c.disconnects, 1);
    }
}

TEST(PhonePush, ComPortsOnAPseudoTerminalWithEachModel) {
    struct Case {
        const char* model;
        TBFModel client;
    };
    const Case cases[] = {{"none", dmUnknown},
                          {"siemens", dmSiemens},
                          {"sonyericsson", dmSonyEricsson},
                          {"motorola", dmMotorolaC650}};
    for (const Case& m : cases) {
        TempDir dir;
        // Every model runs with echo and byte-by-byte AT replies at a 1024 packet size.
        ComPhone phone(dir, 7, {"--model", m.model, "--echo", "--at-bytewise", "--mtu", "1024"});
        // Waiting for "listening pty:" makes sure the COM entry exists before Open looks for it.
        ASSERT_TRUE(phone.process.WaitForLine("listening pty:")) << m.model;
        TBFClientPaths paths(nullptr);
        Counted c(paths);
        c.client.SetTransport(atCOM);
        c.client.COMPortTransport().SetPort(7);
        c.client.COMPortTransport().SetModel(m.client);
        c.client.ATPauseMs = 50;
        c.client.Open();
        WriteFile(dir / "图片.jpg", Pattern(100000));
        c.client.PutFile(dir / "图片.jpg");
        EXPECT_TRUE(phone.process.WaitForLine("received 图片.jpg")) << m.model;
        // The 100000 pattern bytes must arrive intact after each model's AT dialogue.
        EXPECT_TRUE(ReadFile(phone.inbox + "/图片.jpg") == Pattern(100000)) << m.model;
        c.client.Close();
        EXPECT_TRUE(phone.process.WaitForLine("disconnected")) << m.model;
    }
}

TEST(PhonePush, AComPhoneThatRefusesItsCommandGetsNoObexAndAHangUpIsALostLink) {
    TempDir dir;
    {
        // With --at-fail the Siemens command is answered with an error: Open throws the session
        // text followed by the phone's "ERROR", and OnDisconnect still fires once although no OBEX
        // session began.
        ComPhone phone(dir, 3, {"--model", "siemens", "--at-fail"});
        ASSERT_TRUE(phone.process.WaitForLine("listening pty:"));
        TBFClientPaths paths(nullptr);
        Counted c(paths);
        c.client.SetTransport(atCOM);
        c.client.COMPortTransport().SetPort(3);
        c.client.COMPortTransport().SetModel(dmSiemens);
        c.client.ATPauseMs = 20;
        EXPECT_EQ(ErrorOf([&] { c.client.Open(); }), "Error initializing OBEX session. \r\nERROR");
        EXPECT_EQ(c.disconnects, 1);
        // The phone's lines come through a pipe: wait for the command's.
        EXPECT_TRUE(phone.process.WaitForLine("at AT^SQWE=3"));
        const auto lines = phone.process.Lines();
        // The command is logged exactly once, so the client does not repeat it, and "disconnected"
        // never, since no OBEX reached the phone.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "at AT^SQWE=3"), 1);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "disconnected"), 0);
    }
    {
        // Default model here; a drop after 10000 mid-put counts as a lost link: TBFOSError, an
        // inactive client and one disconnect.
        ComPhone phone(dir, 4, {"--drop-after", "10000"});
        ASSERT_TRUE(phone.process.WaitForLine("listening pty:"));
        TBFClientPaths paths(nullptr);
        Counted c(paths);
        c.client.SetTransport(atCOM);
        c.client.COMPortTransport().SetPort(4);
        c.client.ATPauseMs = 20;
        c.client.Open();
        WriteFile(dir / "x.bin", Pattern(100000));
        EXPECT_THROW(c.client.PutFile(dir / "x.bin"), TBFOSError);
        EXPECT_FALSE(c.client.Active());
        EXPECT_EQ(c.disconnects, 1);
    }
}

TEST(PhonePush, AComFolderSomeoneElseCouldWriteIsRefusedBeforeItsLinkIsFollowed) {
    TempDir dir;
    ComPhone phone(dir, 5, {});
    ASSERT_TRUE(phone.process.WaitForLine("listening pty:"));
    TBFClientPaths paths(nullptr);
    TBFCustomClient client(paths);
    client.SetTransport(atCOM);
    client.COMPortTransport().SetPort(5);
    const std::string refused =
        "COM5: " + phone.folder + ": belongs to another user or others may write to it";
    ::chmod(phone.folder.c_str(), 0777);
    EXPECT_EQ(ErrorOf([&] { client.Open(); }), refused);
    ::chmod(phone.folder.c_str(), 0755);
    // Only root can give the folder away; a folder owned by uid 65534 is refused the same way, and
    // ownership returns to root before the Open that must pass.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(phone.folder.c_str(), 65534, 65534), 0);
        EXPECT_EQ(ErrorOf([&] { client.Open(); }), refused);
        ASSERT_EQ(::chown(phone.folder.c_str(), 0, 0), 0);
    }
    client.Open();
    EXPECT_TRUE(client.Active());
    client.Close();
    // Pointing KEST_COM_DIR at a folder that does not exist gives the system's no-such-file text
    // after the COM name.
    const std::string missing = dir / "gone";
    ::setenv("KEST_COM_DIR", missing.c_str(), 1);
    EXPECT_EQ(ErrorOf([&] { client.Open(); }), "COM5: " + missing + ": No such file or directory");
}

TEST(PhonePush, ComLineSettingsTermiosCannotExpressFailClearly) {
    TempDir dir;
    ComPhone phone(dir, 9, {});
    ASSERT_TRUE(phone.process.WaitForLine("listening pty:"));
    TBFClientPaths paths(nullptr);
    TBFCustomClient client(paths);
    client.SetTransport(atCOM);
    TBFCOMPortClientTransport& com = client.COMPortTransport();
    com.SetPort(9);
    com.SetByteSize(bs4);
    // Four data bits are refused at Open, with the port named.
    EXPECT_EQ(ErrorOf([&] { client.Open(); }), "COM9: 4 data bits cannot be set on this system.");
    com.SetByteSize(bs8);
    // 1.5 stop bits with eight data bits are refused too; stop bits go back to one before the rate
    // check.
    com.SetStopBits(sb15);
    EXPECT_EQ(ErrorOf([&] { client.Open(); }),
              "COM9: 1.5 stop bits with more than 5 data bits cannot be set on this system.");
    com.SetStopBits(sb1);
    // Rates outside the fixed table go through termios2.
    com.SetBaudRate(br256000);
    client.Open();
    // TerminalRate reads the rate back from the open descriptor, showing 256000 was set exactly.
    EXPECT_EQ(TerminalRate(client.Link()->Descriptor()), 256000u);
    client.Close();
    // COM10 has no entry in the folder, so Open fails with code 2 and its system text.
    com.SetPort(10);
    EXPECT_EQ(ErrorOf([&] { client.Open(); }),
              "System Error.  Code: 2.\r\nThe system cannot find the file specified.");
}

TEST(PhonePush, TheToolPrintsOneLinePerFileAndExitsZeroOnlyWhenAllWereConfirmed) {
    TempDir dir;
    WriteFile(dir / "a.txt", "hello");
    WriteFile(dir / "b.txt", Pattern(3000));
    TcpPhone phone(dir, {});
    const std::string target = "127.0.0.1:" + std::to_string(phone.process.TcpPort());
    // Runs the tool on the given file arguments with stderr sent to the err file, collects all of
    // stdout and returns the exit status with it.
    auto run = [&](const std::string& files) {
        const std::string command =
            kPush + " --tcp " + target + " " + files + " 2>" + dir.Path() + "err";
        FILE* p = ::popen(command.c_str(), "r");
        std::string out;
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        const int status = ::pclose(p);
        return std::make_pair(WEXITSTATUS(status), out);
    };
    // Both files confirmed: exit 0, one "sent <path> <bytes>" line per file in argument order, and
    // progress for b.txt reaching 100% on stderr.
    const auto ok = run(dir / "a.txt" + " " + dir / "b.txt");
    EXPECT_EQ(ok.first, 0);
    EXPECT_EQ(ok.second, "sent " + dir / "a.txt" + " 5\nsent " + dir / "b.txt" + " 3000\n");
    EXPECT_NE(ReadFile(dir / "err").find("b.txt: 100%"), std::string::npos);
    // A missing second file makes the status 1 although a.txt is still sent first; the missing one
    // gets a "failed <path>: File not found." line.
    const auto missing = run(dir / "a.txt" + " " + dir / "nothing.txt");
    EXPECT_EQ(missing.first, 1);
    EXPECT_EQ(missing.second, "sent " + dir / "a.txt" + " 5\nfailed " + dir / "nothing.txt" +
                                  ": File not found.\n");
}

TEST(PhonePush, TheToolTriesEachAddressOfAHostInTurn) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs its own mount namespace for a hosts file";
    TempDir dir;
    const std::string inbox = dir / "inbox";
    // The host's first address (127.0.0.1) refuses; its second one answers.
    PhoneProcess phone(kPhone, {"--inbox", inbox, "tcp:127.0.0.2:0"});
    WriteFile(dir / "hosts", "127.0.0.1 twohomes\n127.0.0.2 twohomes\n");
    WriteFile(dir / "a.txt", "hello");
    const std::string push =
        kPush + " --quiet --tcp twohomes:" + std::to_string(phone.TcpPort()) + " " + dir / "a.txt";
    // The shell bind-mounts the test hosts file over /etc/hosts inside a private mount namespace,
    // so the system's file is untouched; exec makes the tool replace the shell, so the status
    // WaitChild returns is the tool's.
    const int pid = StartChild(
        {"/usr/bin/unshare",
         {"-m", "/bin/sh", "-c", "mount --bind " + dir / "hosts" + " /etc/hosts && exec " + push},
         {},
         30000});
    // Exit 0 and the file in the inbox show the tool went on to the second address after the first
    // refused.
    EXPECT_EQ(WaitChild(pid, 30000), 0);
    EXPECT_TRUE(phone.WaitForLine("received a.txt"));
    EXPECT_EQ(ReadFile(inbox + "/a.txt"), "hello");
}

TEST(PhonePush, TheToolReachesAPhoneOnAComPort) {
    TempDir dir;
    ComPhone phone(dir, 6, {"--model", "sonyericsson", "--echo"});
    ASSERT_TRUE(phone.process.WaitForLine("listening pty:"));
    WriteFile(dir / "电话.amr", Pattern(40000));
    const int pid = StartChild(
        {kPush, {"--quiet", "--com", "6", "--model", "sonyericsson", dir / "电话.amr"}, {}, 30000});
    EXPECT_EQ(WaitChild(pid, 30000), 0);
    EXPECT_TRUE(phone.process.WaitForLine("received 电话.amr"));
    EXPECT_TRUE(ReadFile(phone.inbox + "/电话.amr") == Pattern(40000));
    // The phone's log must show AT+CPROT=0 among the Sony Ericsson dialogue the tool sent.
    EXPECT_TRUE(phone.process.WaitForLine("at AT+CPROT=0"));
}
