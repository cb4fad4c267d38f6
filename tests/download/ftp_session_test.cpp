// FTP downloads against a scripted FTP server: the dialogue on the wire,
// passive and active data connections, resume, and the faults in between.

#include "download/download_run.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace tumoli;
using namespace tumoli::test;
using download::DownloadSettings;

namespace {

// What the scripted server answers; each field changes one behaviour.
struct FtpScript {
    // The two-line greeting arrives in one send, which the passive test expects to be shown as one
    // message.
    std::string greeting = "220-Welcome\r\n220 Ready\r\n";
    std::string file;                // what RETR sends
    bool restProbeNeedsType = false; // REST 100 refused until TYPE I
    bool restRefused = false;        // no REST at all
    bool sizeWantsRelative = false;  // SIZE /x answered 550, SIZE x answered
    bool noSize = false;
    std::string passiveHost = "127,0,0,1";   // the address named in 227
    int abortAfter = -1;                     // send this many bytes, then 426 and stop
    bool ignoreQuit = false;                 // keep the control connection open after QUIT
    int receiveBuffer = 0;                   // SO_RCVBUF of the control connection
    size_t readPiece = 0;                    // read commands this many bytes at a time
    bool restOffsetRefused = false;          // REST 100 and REST 0 taken, any other offset refused
    bool noOpeningLength = false;            // the 150 reply names no length
    int cutAfter = -1;                       // send this many bytes, close the data, no 226
    std::string mdtm = "213 20151021072800"; // the reply to MDTM
    // Sent after the file: it grew past the length SIZE and 150 named.
    std::string grown;
};

// Serves one control connection at a time; records every command line.
class ScriptedFtp {
public:
    // script_ is declared before server_, so it is already set when the initializer reads its
    // receiveBuffer. Every accepted connection runs Serve.
    explicit ScriptedFtp(FtpScript script)
        : script_(std::move(script)),
          server_([this](ScriptedConnection& c, int) { Serve(c); },
                  ScriptedServer::Options{.receiveBuffer = script_.receiveBuffer}) {}
    uint16_t Port() const { return server_.Port(); }
    std::string Url(const std::string& path) const {
        return "ftp://127.0.0.1:" + std::to_string(server_.Port()) + path;
    }
    // Copies the list under the lock, because Serve appends to it on the server's thread.
    std::vector<std::string> Commands() {
        std::lock_guard lock(mutex_);
        return commands_;
    }

private:
    // Binds port 0 on loopback so the system picks a free port, then reads the chosen port back
    // with getsockname.
    static int Listen(uint16_t& port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        ::listen(fd, 2);
        socklen_t len = sizeof sa;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        port = ntohs(sa.sin_port);
        return fd;
    }
    // Returns -1 when no client connects within ms milliseconds, instead of leaving the server
    // thread blocked in accept.
    static int AcceptWithin(int listener, int ms) {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return -1;
        return ::accept(listener, nullptr, nullptr);
    }
    static int ConnectTo(const std::string& hostPort) {
        // "h1,h2,h3,h4,p1,p2" from PORT
        int h[6];
        if (std::sscanf(hostPort.c_str(), "%d,%d,%d,%d,%d,%d", &h[0], &h[1], &h[2], &h[3], &h[4],
                        &h[5]) != 6)
            return -1;
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr =
            htonl(static_cast<uint32_t>(h[0] << 24 | h[1] << 16 | h[2] << 8 | h[3]));
        sa.sin_port = htons(static_cast<uint16_t>(h[4] * 256 + h[5]));
        return ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 ? fd : -1;
    }
    // Loops over partial sends and stops on any error. MSG_NOSIGNAL keeps a closed peer from
    // raising SIGPIPE.
    static void SendAll(int fd, std::string_view data) {
        while (!data.empty()) {
            const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return;
            data.remove_prefix(static_cast<size_t>(n));
        }
    }

    // Keeps state for this connection only: whether TYPE was seen, the REST offset for the next
    // RETR, and either a passive listener or the PORT target. Each command line is recorded before
    // it is answered.
    void Serve(ScriptedConnection& c) {
        // Set before the greeting, so every command the client sends is read in small pieces.
        if (script_.readPiece > 0) c.ReadSlowly(script_.readPiece, 1);
        c.Send(script_.greeting);
        bool typeI = false;
        int64_t rest = 0;
        int passive = -1;
        std::string activeTarget;
        std::string line;
        while (c.ReadLine(line)) {
            {
                std::lock_guard lock(mutex_);
                commands_.push_back(line);
            }
            const std::string verb = line.substr(0, line.find(' '));
            const std::string arg =
                line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
            if (verb == "USER")
                c.Send("331 Please specify the password.\r\n");
            else if (verb == "PASS")
                c.Send("230 Login successful.\r\n");
            else if (verb == "TYPE") {
                typeI = true;
                c.Send("200 Switching to Binary mode.\r\n");
            } else if (verb == "REST") {
                // 100 and 0 are the probe values. With restOffsetRefused only a real offset such
                // as REST 5000 gets 502, which is how the refused-restart test makes the client
                // start at zero.
                const bool offset = arg != "100" && arg != "0";
                if (script_.restRefused || (script_.restProbeNeedsType && !typeI) ||
                    (script_.restOffsetRefused && offset)) {
                    c.Send("502 REST not here.\r\n");
                } else {
                    // The offset is kept only when REST is accepted, and it applies to the next
                    // RETR.
                    rest = std::stoll(arg);
                    c.Send("350 Restart position accepted (" + arg + ").\r\n");
                }
            } else if (verb == "MDTM")
                c.Send(script_.mdtm + "\r\n");
            else if (verb == "SIZE") {
                // With sizeWantsRelative, SIZE /pub/f is refused and SIZE pub/f is answered, so
                // only the client's retry without the leading slash gets the length.
                if (script_.noSize || (script_.sizeWantsRelative && arg[0] == '/'))
                    c.Send("550 Could not get file size.\r\n");
                else
                    c.Send("213 " + std::to_string(script_.file.size()) + "\r\n");
            } else if (verb == "PASV") {
                uint16_t port = 0;
                if (passive >= 0) ::close(passive);
                passive = Listen(port);
                // The port goes out as its high and low bytes: 50000 is sent as 195,80, since
                // 195*256+80 = 50000.
                c.Send("227 Entering Passive Mode (" + script_.passiveHost + "," +
                       std::to_string(port / 256) + "," + std::to_string(port % 256) + ").\r\n");
            } else if (verb == "PORT") {
                activeTarget = arg;
                c.Send("200 PORT command successful.\r\n");
            } else if (verb == "RETR") {
                // In passive mode the server waits up to 5 s for the client to connect; otherwise
                // it connects to the PORT target itself. The listener is closed either way, so the
                // next PASV opens a new one.
                const int data =
                    passive >= 0 ? AcceptWithin(passive, 5000) : ConnectTo(activeTarget);
                if (passive >= 0) ::close(passive);
                passive = -1;
                // The data is the file from the REST offset on, and the 150 reply names that
                // remaining length: 3096 bytes after REST 1000 on a 4096-byte file.
                const std::string part = script_.file.substr(static_cast<size_t>(rest));
                c.Send(script_.noOpeningLength ? std::string("150 Here comes the file.\r\n")
                                               : "150 Opening BINARY mode data connection for f (" +
                                                     std::to_string(part.size()) + " bytes).\r\n");
                // Closing the data connection without a 226 leaves the client nothing but the end
                // of the data to go by.
                if (script_.cutAfter >= 0) {
                    SendAll(data, part.substr(0, static_cast<size_t>(script_.cutAfter)));
                    ::close(data);
                    rest = 0;
                    continue; // no 226: the transfer broke off
                }
                // The abort happens once. The flag is cleared so the client's retry, with a new
                // PASV and a REST at the bytes it already has, gets the rest.
                if (script_.abortAfter >= 0) {
                    SendAll(data, part.substr(0, static_cast<size_t>(script_.abortAfter)));
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    script_.abortAfter = -1; // the next attempt goes through
                    c.Send("426 Failure writing network stream.\r\n");
                    // The client closes its end of the aborted connection.
                    char b[256];
                    // Drains the data connection until the client closes its end, so the server is
                    // not the first to close.
                    while (::recv(data, b, sizeof b, 0) > 0) {
                    }
                    ::close(data);
                    rest = 0;
                    continue;
                }
                // The grown bytes go out after the length that SIZE and the 150 reply named.
                SendAll(data, part + script_.grown);
                ::close(data);
                c.Send("226 Transfer complete.\r\n");
                // Every RETR path resets rest to 0, so an offset is used for one transfer only.
                rest = 0;
            } else if (verb == "QUIT") {
                if (script_.ignoreQuit) {
                    // Holding the connection for 7 s with no 221 tests how long the client waits
                    // after QUIT.
                    std::this_thread::sleep_for(std::chrono::milliseconds(7000));
                    return;
                }
                c.Send("221 Goodbye.\r\n");
                return;
            } else
                c.Send("500 Unknown command.\r\n");
        }
    }

    FtpScript script_;
    std::mutex mutex_;
    std::vector<std::string> commands_;
    ScriptedServer server_;
};

using Lines = std::vector<std::string>;

} // namespace

// Even with no offset, the client probes REST 100 and then resets with REST 0 before MDTM, TYPE I,
// SIZE, PASV and RETR. The MDTM digits 20151021072800 come back formatted as a date and time.
TEST(FtpDownload, PassiveDialogueOnTheWire) {
    TempDir dir;
    FtpScript s;
    s.file = TestPattern(200000, 11);
    ScriptedFtp ftp(s);
    DownloadRun run;
    run.c.StartDownload(ftp.Url("/pub/a.zip"), dir / "a.zip", true, 0);
    ASSERT_TRUE(run.Finish());
    EXPECT_EQ(run.events.back(), "completed");
    EXPECT_TRUE(ReadFile(dir / "a.zip") == s.file);
    EXPECT_EQ(ftp.Commands(), (Lines{"USER anonymous", "PASS tumoli@example.com", "REST 100",
                                     "REST 0", "MDTM /pub/a.zip", "TYPE I", "SIZE /pub/a.zip",
                                     "PASV", "RETR /pub/a.zip", "QUIT"}));
    EXPECT_EQ(run.c.FileLength(), 200000);
    EXPECT_EQ(run.c.Last_Modified(), "2015-10-21 07:28:00");
    // The banner in one block goes straight on; the password is not shown.
    EXPECT_NE(std::find(run.messages.begin(), run.messages.end(), "2:220-Welcome\r\n220 Ready"),
              run.messages.end());
    // The password is masked in the shown command, and the 230 reply is shown with the text the
    // client adds to it.
    EXPECT_NE(std::find(run.messages.begin(), run.messages.end(), "1:PASS ********"),
              run.messages.end());
    EXPECT_NE(std::find(run.messages.begin(), run.messages.end(),
                        "2:230 Login successful.User logged in."),
              run.messages.end());
}

TEST(FtpDownload, ActiveModeFromTheNextPortUp) {
    TempDir dir;
    FtpScript s;
    s.file = TestPattern(100000, 12);
    ScriptedFtp ftp(s);
    DownloadRun run;
    // With passive mode off, the client listens itself and sends PORT, and the server connects to
    // that address.
    run.c.Set(&DownloadSettings::FtpPASVMode, false);
    run.c.StartDownload(ftp.Url("/a.bin"), dir / "a.bin", true, 0);
    ASSERT_TRUE(run.Finish());
    EXPECT_EQ(run.events.back(), "completed");
    EXPECT_TRUE(ReadFile(dir / "a.bin") == s.file);
    const auto commands = ftp.Commands();
    const auto port = std::find_if(commands.begin(), commands.end(), [](const std::string& c) {
        return c.rfind("PORT 127,0,0,1,", 0) == 0;
    });
    ASSERT_NE(port, commands.end());
    // ListenPort was 0: the search began one above the control connection's port.
    int p1 = 0, p2 = 0;
    std::sscanf(port->c_str(), "PORT 127,0,0,1,%d,%d", &p1, &p2);
    // The port is rebuilt from its two bytes the same way ConnectTo does it.
    EXPECT_GT(p1 * 256 + p2, 1024);
    EXPECT_EQ(run.c.Get(&DownloadSettings::ListenPort) <= p1 * 256 + p2, true);
}

TEST(FtpDownload, ResumeProbeSizeRetryAndOpeningLength) {
    TempDir dir;
    FtpScript s;
    s.file = TestPattern(4096, 13);
    s.restProbeNeedsType = true;
    s.sizeWantsRelative = true;
    ScriptedFtp ftp(s);
    WriteFile(dir / "f", s.file.substr(0, 1000));
    DownloadRun run;
    run.c.StartDownload(ftp.Url("/pub/f"), dir / "f", true, 1000);
    ASSERT_TRUE(run.Finish());
    EXPECT_EQ(run.events.back(), "completed");
    EXPECT_TRUE(ReadFile(dir / "f") == s.file);
    EXPECT_EQ(ftp.Commands(), (Lines{"USER anonymous", "PASS tumoli@example.com", "REST 100",
                                     "TYPE I", "REST 100", "REST 0", "MDTM /pub/f", "SIZE /pub/f",
                                     "SIZE pub/f", "PASV", "REST 1000", "RETR pub/f", "QUIT"}));
}

TEST(FtpDownload, LengthFromTheOpeningReplyWithoutSize) {
    TempDir dir;
    FtpScript s;
    s.file = TestPattern(4096, 14);
    // With SIZE refused, the length 4096 has to come from the byte count in the 150 reply.
    s.noSize = true;
    ScriptedFtp ftp(s);
    DownloadRun run;
    run.c.StartDownload(ftp.Url("/f"), dir / "f", true, 0);
    ASSERT_TRUE(run.Finish());
    EXPECT_EQ(run.events.back(), "completed");
    EXPECT_EQ(run.c.FileLength(), 4096);
    EXPECT_TRUE(ReadFile(dir / "f") == s.file);
}

TEST(FtpDownload, NoResumeOnAServerWithoutRest) {
    TempDir dir;
    FtpScript s;
    s.file = TestPattern(1000, 15);
    s.restRefused = true;
    ScriptedFtp ftp(s);
    DownloadRun run;
    // Resuming at 500 needs REST, and with every REST refused the run ends in the cannot-resume
    // error rather than starting over.
    run.c.StartDownload(ftp.Url("/f"), dir / "f", true, 500);
    ASSERT_TRUE(run.Finish());
    EXPECT_EQ(run.events.back(),
              ErrorEvent(download::kErrCannotResume, "This site can't resume broken downloads!"));
    run.c.StopDownload();
}

TEST(FtpDownload, PassiveReplyNamingAnotherHostStaysWithTheServer) {
    TempDir dir;
    FtpScript s;
    s.file = TestPattern(5000, 16);
    // The file still arrives from the test server, so the data connection goes to the control
    // connection's host, not to the address named in 227.
    s.passiveHost = "10,99,99,99"; // somewhere else entirely
    ScriptedFtp ftp(s);
    DownloadRun run;
    run.c.StartDownload(ftp.Url("/f"), dir / "f", true, 0);
    ASSERT_TRUE(run.Finish());
    EXPECT_EQ(run.events.back(), "completed");
    EXPECT_TRUE(ReadFile(dir / "f") == s.file);
    // The named address is still shown in the connecting text.
    EXPECT_NE(std::find(run.messages.begin(), run.messages.end(), "0:Connecting to10.99.99.99 ..."),
              run.messages.end());
}

TEST(FtpDownload, AbortedTransferResumesWhereTheFileStands) {
    TempDir dir;
    FtpScript s;
    s.file = TestPattern(300000, 17);
    // The first RETR breaks off after 120000 bytes with 426. The test expects a second PASV and
    // REST 120000, so the client resumes from what it wrote.
    s.abortAfter = 120000;
    ScriptedFtp ftp(s);
    DownloadRun run;
    run.c.StartDownload(ftp.Url("/f"), dir / "f", true, 0);
    ASSERT_TRUE(run.Finish(15000));
    EXPECT_EQ(run.events.back(), "completed");
    EXPECT_TRUE(ReadFile(dir / "f") == s.file);
    const auto commands = ftp.Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "PASV"), 2);
    EXPECT_NE(std::find(commands.begin(), commands.end(), "REST 120000"), commands.end());
}

TEST(FtpDownload, AnEmptyFileCompletes) {
    TempDir dir;
    // An empty file completes with exactly one data event, whether SIZE answers 0 or is refused.
    for (bool sizeKnown : {true, false}) {
        FtpScript s;
        s.noSize = !sizeKnown;
        ScriptedFtp ftp(s);
        DownloadRun run;
        run.c.StartDownload(ftp.Url("/empty"), dir / "e", true, 0);
        ASSERT_TRUE(run.Finish()) << sizeKnown;
        EXPECT_EQ(run.events.back(), "completed") << sizeKnown;
        EXPECT_EQ(run.getData, 1) << sizeKnown;
        EXPECT_EQ(ReadFile(dir / "e"), "");
    }
}

TEST(FtpDownload, QuitWaitsAtMostFiveSecondsForTheClose) {
    TempDir dir;
    FtpScript s;
    s.file = TestPattern(1000, 18);
    s.ignoreQuit = true;
    ScriptedFtp ftp(s);
    DownloadRun run;
    run.c.StartDownload(ftp.Url("/f"), dir / "f", true, 0);
    // The server holds the connection for 7 s after QUIT. Completion between 4.9 and 8 s shows the
    // client stops waiting after about five seconds.
    const uint64_t start = platform::TickCount64();
    ASSERT_TRUE(run.Finish(10000));
    const uint64_t took = platform::TickCount64() - start;
    EXPECT_EQ(run.events.back(), "completed");
    EXPECT_GE(took, 4900u);
    EXPECT_LT(took, 8000u); // generous: a loaded machine is slower, never faster
    EXPECT_TRUE(ReadFile(dir / "f") == s.file);
}

// Where two long texts first differ, so a failure does not print 190 KB.
static std::string FirstDifference(const std::string& a, const std::string& b) {
    // The four-iterator mismatch stops at the end of the shorter text, so texts of different
    // lengths can be compared, and the position is where they first differ or one runs out.
    const auto at = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
           ", first difference at " + std::to_string(at.first - a.begin());
}

TEST(FtpDownload, ASlowReaderGetsLongCommandsByteForByte) {
    TempDir dir;
    FtpScript s;
    s.file = TestPattern(3000, 19);
    // A 2 KB receive buffer and reads of 1 KB at a time keep the server slow, so a long command
    // cannot go out in one send.
    s.receiveBuffer = 2048;
    s.readPiece = 1024;
    ScriptedFtp ftp(s);
    std::string path = "/";
    // Builds a path of about 190000 letters. Precedence makes each letter 'a' + (i*7 % 26), and
    // since 7 and 26 share no factor the cycle covers all 26 letters; for example, i = 4 gives 28
    // % 26 = 2, which is 'c'.
    for (size_t i = 0; path.size() < 190000; ++i)
        path += static_cast<char>('a' + i * 7 % 26);
    DownloadRun run;
    bool shrunk = false;
    run.c.OnLinked = [&](download::TkxDownload&) {
        run.events.push_back("linked");
        // Once linked, the connection to the server's port gets a 4096-byte send buffer, so each
        // long command needs many partial writes.
        shrunk = ShrinkSendBufferOfConnectionTo(ftp.Port(), 4096);
    };
    std::vector<std::string> steps;
    run.c.Trace = [&](std::string_view machine, std::string_view, std::string_view to) {
        if (machine == "ftp") steps.emplace_back(to);
    };
    run.c.StartDownload(ftp.Url(path), dir / "f", true, 0);
    ASSERT_TRUE(run.Finish(30000));
    ASSERT_TRUE(shrunk);
    EXPECT_EQ(run.events.back(), "completed");
    EXPECT_TRUE(ReadFile(dir / "f") == s.file);
    const Lines expected{"USER anonymous", "PASS tumoli@example.com",
                         "REST 100",       "REST 0",
                         "MDTM " + path,   "TYPE I",
                         "SIZE " + path,   "PASV",
                         "RETR " + path,   "QUIT"};
    const Lines commands = ftp.Commands();
    ASSERT_EQ(commands.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(commands[i] == expected[i])
            << i << ": " << FirstDifference(commands[i], expected[i]);
    // The trace passes RestOffset even though no REST line is sent at offset 0.
    EXPECT_EQ(steps, (Lines{"User", "Pass", "RestProbe", "RestZero", "Mdtm", "Type", "Size", "Pasv",
                            "RestOffset", "Retr", "Transfer"}));
}

TEST(FtpDownload, OnlyA226EndsATransferOfUnknownLength) {
    TempDir dir;
    const std::string file = TestPattern(30000, 12);
    struct Case {
        int cutAfter;
        std::string end;
    };
    // -1 never cuts the data; 10000 closes the data connection after that many bytes with no 226.
    const Case cases[] = {
        {-1, "completed"},
        {10000, ErrorEvent(download::kErrConnectionLost,
                           "Connection to 127.0.0.1 closed before the file was complete!")},
    };
    for (const auto& c : cases) {
        FtpScript s;
        s.file = file;
        // With neither SIZE nor the 150 reply naming a length, only a 226 ends the transfer, so a
        // closed data connection alone counts as a lost connection.
        s.noSize = true;
        s.noOpeningLength = true;
        s.cutAfter = c.cutAfter;
        ScriptedFtp ftp(s);
        DownloadRun run;
        const std::string out = dir / std::to_string(c.cutAfter);
        run.c.StartDownload(ftp.Url("/f"), out, true, 0);
        ASSERT_TRUE(run.Finish(15000)) << c.cutAfter;
        EXPECT_EQ(run.events.back(), c.end) << c.cutAfter;
        // Settle gives any late completed event time to arrive, so the counts below show none came
        // after the error.
        run.Settle(150);
        EXPECT_EQ(run.Count("completed"), c.cutAfter < 0 ? 1 : 0);
        if (c.cutAfter >= 0) {
            EXPECT_EQ(run.Count("killlink"), 1);
            EXPECT_TRUE(ReadFile(out) == file.substr(0, static_cast<size_t>(c.cutAfter)));
        }
    }
}

TEST(FtpDownload, ARefusedRestartStartsTheFileAtZero) {
    TempDir dir;
    FtpScript s;
    s.file = TestPattern(20000, 13);
    // REST 5000 is refused while the probe values pass, and the 5000 x's on disk must end up
    // replaced by the served file.
    s.restOffsetRefused = true;
    ScriptedFtp ftp(s);
    WriteFile(dir / "f", std::string(5000, 'x'));
    DownloadRun run;
    run.c.StartDownload(ftp.Url("/f"), dir / "f", true, 5000);
    ASSERT_TRUE(run.Finish());
    EXPECT_EQ(run.events.back(), "completed");
    EXPECT_TRUE(ReadFile(dir / "f") == s.file);
    const auto commands = ftp.Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "REST 5000"), commands.end());
}

TEST(FtpDownload, AUserNameWithAnAtSign) {
    TempDir dir;
    FtpScript s;
    s.file = "abc";
    ScriptedFtp ftp(s);
    DownloadRun run;
    // The user name holds an @. The USER and PASS lines expected below show the address is split
    // at the last @ before the host.
    run.c.StartDownload("ftp://me@mail.com:pw@127.0.0.1:" + std::to_string(ftp.Port()) + "/f",
                        dir / "f", true, 0);
    ASSERT_TRUE(run.Finish());
    EXPECT_EQ(run.events.back(), "completed");
    const auto commands = ftp.Commands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0], "USER me@mail.com");
    EXPECT_EQ(commands[1], "PASS pw");
}

TEST(FtpDownload, ThePassiveModeWrittenDuringADownloadCounts) {
    TempDir dir;
    FtpScript s;
    s.file = TestPattern(5000, 14);
    ScriptedFtp ftp(s);
    DownloadRun run;
    // Passive mode is switched off only after the client is linked, and the test expects PORT and
    // no PASV, so the setting in force when the data connection is made is the one used.
    run.c.OnLinked = [&](download::TkxDownload& c) {
        run.events.push_back("linked");
        c.Set(&DownloadSettings::FtpPASVMode, false);
    };
    run.c.StartDownload(ftp.Url("/f"), dir / "f", true, 0);
    ASSERT_TRUE(run.Finish());
    EXPECT_EQ(run.events.back(), "completed");
    EXPECT_TRUE(ReadFile(dir / "f") == s.file);
    const auto commands = ftp.Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "PASV"), 0);
    EXPECT_TRUE(std::any_of(commands.begin(), commands.end(),
                            [](const std::string& c) { return c.rfind("PORT ", 0) == 0; }));
}

// A resumed transfer goes on only from the very file the bytes on disk came
// from: SIZE must still say the length the first transfer announced, and
// MDTM its date, when the server gives them. Otherwise the file is emptied
// and the download must start again from 0: no REST after the old bytes.
TEST(FtpDownload, AResumeContinuesOnlyTheSameFile) {
    const std::string oldFile = TestPattern(200000, 15);
    const std::string newFile = TestPattern(230000, 16);
    // The validator an earlier transfer recorded, in the same form Session()->Validator() gives in
    // the next test.
    const std::string firstDate = "FTP 20151021072800";
    struct Case {
        const char* name;
        std::string served;
        std::string mdtm;
        bool resumes;
    };
    // "another length" serves 230000 bytes against the known 200000. "another date" keeps 200000
    // bytes (120000 + 80000) but moves the MDTM by one second. With MDTM refused, the length alone
    // decides, and it matches.
    const Case cases[] = {
        {"the same file", oldFile, "213 20151021072800", true},
        {"another length", newFile, "213 20151021072800", false},
        {"another date", oldFile.substr(0, 120000) + newFile.substr(120000, 80000),
         "213 20151021072801", false},
        {"no date given, the same length", oldFile, "550 No MDTM here.", true},
    };
    constexpr size_t kOnDisk = 80000;
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        TempDir dir;
        FtpScript s;
        s.file = t.served;
        s.mdtm = t.mdtm;
        ScriptedFtp ftp(s);
        WriteFile(dir / "f", oldFile.substr(0, kOnDisk));
        DownloadRun run;
        // KnownLength and IfRange carry what the first transfer saw, so the client has a SIZE and
        // an MDTM to compare against.
        run.c.Set(&DownloadSettings::KnownLength, int64_t(oldFile.size()));
        run.c.Set(&DownloadSettings::IfRange, firstDate);
        run.c.StartDownload(ftp.Url("/f"), dir / "f", true, int64_t(kOnDisk));
        ASSERT_TRUE(run.Finish());
        const auto commands = ftp.Commands();
        const bool rest =
            std::find(commands.begin(), commands.end(), "REST 80000") != commands.end();
        EXPECT_EQ(rest, t.resumes);
        if (t.resumes) {
            EXPECT_EQ(run.events.back(), "completed");
            EXPECT_TRUE(ReadFile(dir / "f") == oldFile);
        } else {
            // On a mismatch the error must be the resume-mismatch one with any text; the file is
            // emptied and no RETR is sent.
            EXPECT_EQ(run.events.back().rfind(ErrorEvent(download::kErrResumeMismatch, ""), 0), 0u)
                << run.events.back();
            EXPECT_EQ(ReadFile(dir / "f").size(), 0u);
            EXPECT_EQ(std::count(commands.begin(), commands.end(), "RETR /f"), 0);
        }
    }
}

// What a later resume checks the file by: the date of the transfer that
// started it.
TEST(FtpDownload, ATransferFromTheStartNamesItsDate) {
    TempDir dir;
    FtpScript s;
    s.file = TestPattern(5000, 17);
    ScriptedFtp ftp(s);
    DownloadRun run;
    run.c.StartDownload(ftp.Url("/f"), dir / "f", true, 0);
    ASSERT_TRUE(run.Finish());
    EXPECT_EQ(run.events.back(), "completed");
    ASSERT_NE(run.c.Session(), nullptr);
    // The validator is FTP followed by the MDTM digits, and TotalLength is the SIZE answer.
    EXPECT_EQ(run.c.Session()->Validator(), "FTP 20151021072800");
    EXPECT_EQ(run.c.Session()->TotalLength(), 5000);
}

// Data of a known length goes from the socket to the file through a pipe:
// the file and every progress event are what reading it would give, from
// the start and resumed. The end of the data connection still decides: bytes
// a server sends past the length it named (a file that grew) are kept.
TEST(FtpDownload, DataOfKnownLengthIsSplicedAndBytesPastItAreKept) {
    TempDir dir;
    struct Case {
        const char* name;
        int64_t start; // bytes already on disk
        std::string grown;
    };
    // Resumed cases start with 100000 bytes on disk, and grown cases send extra bytes after the
    // 600000 the server announced.
    for (const Case& k :
         {Case{"whole", 0, ""}, Case{"resumed", 100000, ""},
          Case{"grown", 0, TestPattern(70000, 16)}, Case{"resumed and grown", 100000, "tail"}}) {
        FtpScript s;
        s.file = TestPattern(600000, 15);
        s.grown = k.grown;
        ScriptedFtp ftp(s);
        const std::string path = dir / k.name;
        WriteFile(path, s.file.substr(0, static_cast<size_t>(k.start)));
        DownloadRun run;
        BodyWatch watch(run, path);
        run.c.StartDownload(ftp.Url("/f"), path, true, k.start);
        ASSERT_TRUE(run.Finish()) << k.name;
        EXPECT_EQ(run.events.back(), "completed") << k.name;
        // The body machine moves once, from Read to Spliced, in every case.
        EXPECT_EQ(watch.body, Lines{"Read>Spliced"}) << k.name;
        EXPECT_TRUE(ReadFile(path) == s.file + k.grown) << k.name;
        EXPECT_TRUE(watch.onDisk) << k.name;
        const std::vector<int64_t>& positions = watch.positions;
        ASSERT_FALSE(positions.empty()) << k.name;
        EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << k.name;
        // The last progress event counts the grown bytes too, so the file follows the end of the
        // data connection rather than the announced length.
        EXPECT_EQ(positions.back(), static_cast<int64_t>(s.file.size() + k.grown.size())) << k.name;
    }
}

// Spliced data cut short: the early end is a lost connection, as on the
// read path, and the file holds just what came.
TEST(FtpDownload, SplicedDataCutShortIsALostConnection) {
    TempDir dir;
    FtpScript s;
    s.file = TestPattern(600000, 17);
    // Half of the 600000 bytes are sent, then the data connection closes without a 226.
    s.cutAfter = 300000;
    ScriptedFtp ftp(s);
    const std::string path = dir / "cut";
    DownloadRun run;
    BodyWatch watch(run, path);
    run.c.StartDownload(ftp.Url("/f"), path, true, 0);
    ASSERT_TRUE(run.Finish(15000));
    EXPECT_EQ(run.events.back(),
              ErrorEvent(download::kErrConnectionLost,
                         "Connection to 127.0.0.1 closed before the file was complete!"));
    run.Settle(150);
    EXPECT_EQ(run.Count("completed"), 0);
    EXPECT_EQ(watch.body, Lines{"Read>Spliced"});
    // The file holds exactly the 300000 bytes that arrived before the cut.
    EXPECT_TRUE(ReadFile(path) == s.file.substr(0, 300000));
}
