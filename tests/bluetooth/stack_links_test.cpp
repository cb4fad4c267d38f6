// RFCOMM links through each emulated stack's connect path, called as the
// program calls it: a virtual COM port (a pseudo-terminal bridged to the
// phone) from BlueSoleil, WidComm and Toshiba, a socket from the Microsoft
// stack. Bytes go both ways unchanged, the phone's last answer before it
// closes is never lost, a disconnect frees everything and still delivers
// the PC's last bytes, and the world's link faults play as described.

#include "platform/com_port_folder.h"
#include "stack_caller.h"
#include "support/pump.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tumoli::test;
namespace fs = std::filesystem;

namespace {

const char* kPhone = "(00:1A:2B:3C:4D:5E)";

// Every stack's radio; toshibaExtra goes into the Toshiba radio's section.
std::string Radios(const std::string& toshibaExtra) {
    std::string out;
    const char* stacks[] = {"bluesoleil", "widcomm", "toshiba", "microsoft"};
    for (int i = 0; i < 4; ++i)
        out += std::string("[radio]\nstack = ") + stacks[i] + "\naddress = (00:11:22:33:44:5" +
               std::to_string(i) + ")\nname = PC\n" + (i == 2 ? toshibaExtra : "") + "\n";
    return out;
}

// A world with every stack's radio and one phone whose Object Push service
// on channel 9 leads where the test says.
class LinkWorld {
public:
    explicit LinkWorld(const std::string& linkLines, const std::string& toshibaExtra = "") {
        ::setenv("KEST_COM_DIR", (dir_.Path() + "com").c_str(), 1);
        Rewrite(linkLines, toshibaExtra);
        SetStackFolder(KEST_TEST_STACK_DIR);
        // The waits pump this thread's loop: made now, it is not counted as
        // a descriptor a link left open.
        tumoli::platform::MessageLoop::Current();
    }
    ~LinkWorld() {
        ::unsetenv("KEST_BT_WORLD");
        ::unsetenv("KEST_COM_DIR");
    }
    void Rewrite(const std::string& linkLines, const std::string& toshibaExtra = "") {
        const std::string path = dir_.Path() + "world" + std::to_string(++version_) + ".ini";
        std::ofstream(path) << Radios(toshibaExtra) << "[device]\naddress = " << kPhone
                            << "\nname = Phone\nservice = 0x1105 9 OBEX Object Push\n"
                            << linkLines << "\n";
        ::setenv("KEST_BT_WORLD", path.c_str(), 1);
    }
    std::string Dir() const { return dir_.Path(); }

private:
    TempDir dir_;
    int version_ = 0;
};

std::string Tcp(const ScriptedServer& server) {
    return "tcp:127.0.0.1:" + std::to_string(server.Port());
}

// Sends back what comes until the link ends; counts the links it closed.
ScriptedServer::Script Echo(std::atomic<int>* ended = nullptr) {
    return [ended](ScriptedConnection& c, int) {
        for (std::string piece; !(piece = c.ReadSome()).empty();)
            c.SendInPieces(piece, 1000);
        c.Close();
        if (ended) ++*ended;
    };
}

std::unique_ptr<OpenLink> MustConnect(Stack stack, ConnectRequest request = {}) {
    if (request.Address.empty()) request.Address = kPhone;
    std::string error;
    auto link = Connect(stack, request, error);
    EXPECT_TRUE(link) << StackName(stack) << ": " << error;
    return link;
}

std::string Refusal(Stack stack, ConnectRequest request = {}) {
    if (request.Address.empty()) request.Address = kPhone;
    std::string error;
    auto link = Connect(stack, request, error);
    return link ? "connected" : error;
}

// Writes the bytes in fragments of changing size while a reader thread
// takes back what comes, as the program's reader does: what came back.
std::string Exchange(OpenLink& link, const std::string& bytes) {
    static const size_t pieces[] = {1, 13, 512, 4096, 3, 65536, 700};
    std::string back;
    std::thread reader([&] { back = link.ReadBytes(bytes.size()); });
    for (size_t at = 0, k = 0; at < bytes.size(); ++k) {
        const size_t n = std::min(pieces[k % std::size(pieces)], bytes.size() - at);
        if (!link.Write(std::string_view(bytes).substr(at, n))) break;
        at += n;
    }
    reader.join();
    return back;
}

bool PortPublished(int number) {
    struct stat st {};
    return ::lstat(tumoli::platform::ComPortLinkPath(number).c_str(), &st) == 0;
}

} // namespace

TEST(StackLinks, BytesGoBothWaysUnchangedOnEveryPath) {
    const std::string pattern = TestPattern(300000, 7);
    for (const bool overUnix : {false, true}) {
        TempDir sockets;
        ScriptedServer::Options options;
        if (overUnix) options.unixPath = sockets.Path() + "phone.sock";
        ScriptedServer phone(Echo(), options);
        const std::string target = overUnix ? "unix:" + options.unixPath : Tcp(phone);
        LinkWorld world("link.9 = " + target);
        for (Stack stack : kAllStacks) {
            SCOPED_TRACE(std::string(StackName(stack)) + " over " + target);
            auto link = MustConnect(stack);
            ASSERT_TRUE(link);
            if (stack != Stack::Microsoft) {
                EXPECT_TRUE(PortPublished(link->ComPort()));
            }
            // Every byte value, CR and LF among them, unchanged by the port.
            const std::string back = Exchange(*link, pattern);
            EXPECT_EQ(back.size(), pattern.size());
            EXPECT_TRUE(back == pattern);
            link->Disconnect();
        }
    }
}

TEST(StackLinks, ThePhonesLastAnswerBeforeItClosesArrives) {
    const std::string answer = TestPattern(200000, 3);
    std::atomic<int> closed{0};
    ScriptedServer phone([&](ScriptedConnection& c, int) {
        if (c.ReadBytes(3) != "REQ") return;
        c.Send(answer);
        c.Close();
        ++closed;
    });
    LinkWorld world("link.9 = " + Tcp(phone));
    for (Stack stack : kAllStacks) {
        SCOPED_TRACE(StackName(stack));
        const int before = closed;
        auto link = MustConnect(stack);
        ASSERT_TRUE(link);
        ASSERT_TRUE(link->Write("REQ"));
        // Nothing is read before the phone is gone.
        ASSERT_TRUE(PumpUntil([&] { return closed > before; }));
        std::string got;
        EXPECT_TRUE(link->ReadToEnd(got)) << "the link must end after the answer";
        EXPECT_EQ(got.size(), answer.size());
        EXPECT_TRUE(got == answer);
        link->Disconnect();
    }
}

TEST(StackLinks, DisconnectDeliversThePCsLastBytesAndFreesEverything) {
    std::atomic<int> done{0};
    std::string received;
    bool peerClosed = false;
    ScriptedServer phone([&](ScriptedConnection& c, int) {
        received = c.ReadToEnd();
        peerClosed = c.PeerClosed();
        c.Close();
        ++done;
    });
    LinkWorld world("link.9 = " + Tcp(phone));
    for (Stack stack : kAllStacks) {
        SCOPED_TRACE(StackName(stack));
        // Once first: a stack's lasting threads (its completion thread) start.
        {
            const int before = done;
            MustConnect(stack);
            ASSERT_TRUE(PumpUntil([&] { return done > before; }));
        }
        const int descriptors = OpenDescriptors(), threads = Threads();
        const int before = done;
        auto link = MustConnect(stack);
        ASSERT_TRUE(link);
        const int port = link->ComPort();
        ASSERT_TRUE(link->Write("DISCONNECT"));
        link->Disconnect(); // at once: the bytes are still on their way
        ASSERT_TRUE(PumpUntil([&] { return done > before; }));
        EXPECT_EQ(received, "DISCONNECT");
        EXPECT_TRUE(peerClosed);
        link.reset();
        EXPECT_EQ(OpenDescriptors(), descriptors);
        EXPECT_EQ(Threads(), threads);
        if (port) {
            EXPECT_FALSE(PortPublished(port));
        }
    }
}

TEST(StackLinks, RefusedLinksFailWithEachStacksOwnError) {
    ScriptedServer phone(Echo());
    struct Case {
        const char* what;
        std::string world;
        const char* address;
        std::map<Stack, std::string> errors;
    };
    const std::map<Stack, std::string> refused = {{Stack::BlueSoleil, "BlueSoleil 0"},
                                                  {Stack::WidComm, "association refused"},
                                                  {Stack::Toshiba, "Toshiba -7"},
                                                  {Stack::Microsoft, "Winsock 10061"}};
    const Case cases[] = {
        {"the phone refuses", "link.9 = " + Tcp(phone) + "\nlink.9.fault = refuse", kPhone,
         refused},
        {"the channel leads nowhere", "", kPhone, refused},
        {"nobody listens there", "link.9 = tcp:127.0.0.1:" + std::to_string(ClosedLoopbackPort()),
         kPhone, refused},
        {"no such phone",
         "link.9 = " + Tcp(phone),
         "(00:00:00:00:00:01)",
         {{Stack::BlueSoleil, "BlueSoleil 11"},
          {Stack::WidComm, "association refused"},
          {Stack::Toshiba, "Toshiba -7"},
          {Stack::Microsoft, "Winsock 10060"}}},
    };
    LinkWorld world("");
    for (Stack stack : kAllStacks)
        Refusal(stack); // loads the stacks, starts their threads
    const int descriptors = OpenDescriptors(), threads = Threads();
    for (const auto& c : cases) {
        world.Rewrite(c.world);
        for (Stack stack : kAllStacks) {
            SCOPED_TRACE(std::string(c.what) + " through " + StackName(stack));
            ConnectRequest request;
            request.Address = c.address;
            EXPECT_EQ(Refusal(stack, request), c.errors.at(stack));
        }
    }
    EXPECT_EQ(ToshibaPosts().back(), "8002FF");
    EXPECT_EQ(phone.Connections(), 0);
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_EQ(Threads(), threads);
}

// Encryption needs a link key: a link asked to be encrypted (and nothing
// more) to a phone with a PIN that is not paired yet is refused by every
// stack that offers encryption, as none is asked for the PIN here; the
// same phone takes a plain link.
TEST(StackLinks, AnEncryptedLinkNeedsThePhonePaired) {
    ScriptedServer phone(Echo());
    LinkWorld world("link.9 = " + Tcp(phone) + "\npin = 2468");
    ConnectRequest encrypted;
    encrypted.Encrypt = true;
    for (Stack stack : {Stack::WidComm, Stack::Toshiba, Stack::Microsoft}) {
        SCOPED_TRACE(StackName(stack));
        EXPECT_NE(Refusal(stack, encrypted), "connected");
    }
    // The Microsoft stack's caller always asks for one or the other.
    for (Stack stack : {Stack::WidComm, Stack::Toshiba})
        EXPECT_EQ(Refusal(stack), "connected") << StackName(stack);
}

TEST(StackLinks, AStalledLinkMovesNothingAfterItsShare) {
    std::atomic<int> done{0};
    std::string received;
    bool quiet = false;
    ScriptedServer phone([&](ScriptedConnection& c, int) {
        received = c.ReadBytes(10);
        quiet = c.StaysQuiet(300);
        c.Send("ANSWER");
        c.ReadToEnd();
        ++done;
    });
    LinkWorld world("link.9 = " + Tcp(phone) + "\nlink.9.fault = stall after 10");
    for (Stack stack : kAllStacks) {
        SCOPED_TRACE(StackName(stack));
        const int before = done;
        auto link = MustConnect(stack);
        ASSERT_TRUE(link);
        EXPECT_TRUE(link->Write(std::string(30, 'x')));
        // The phone's answer stays in the stall too.
        EXPECT_FALSE(link->Read(600));
        link->Disconnect();
        ASSERT_TRUE(PumpUntil([&] { return done > before; }));
        EXPECT_EQ(received, std::string(10, 'x'));
        EXPECT_TRUE(quiet);
    }
}

TEST(StackLinks, ADroppedLinkBreaksOffAfterItsShare) {
    const std::string file = TestPattern(5000);
    std::atomic<int> done{0};
    std::string received;
    bool broken = false;
    ScriptedServer phone([&](ScriptedConnection& c, int) {
        received = c.ReadToEnd();
        broken = c.PeerClosed();
        ++done;
    });
    LinkWorld world("link.9 = " + Tcp(phone) + "\nlink.9.fault = drop after 1000");
    for (Stack stack : kAllStacks) {
        SCOPED_TRACE(StackName(stack));
        const int before = done;
        auto link = MustConnect(stack);
        ASSERT_TRUE(link);
        link->Write(file, 1000); // may fail part way: the link is gone
        std::string got;
        EXPECT_TRUE(link->ReadToEnd(got)) << "the PC's end must see the link go";
        EXPECT_EQ(got, "");
        ASSERT_TRUE(PumpUntil([&] { return done > before; }));
        EXPECT_EQ(received, file.substr(0, 1000));
        EXPECT_TRUE(broken);
        link->Disconnect();
    }
}

// A link slower to come up than the program waits for: no outcome within
// the wait, and once the program gives up nothing arrives later.
TEST(StackLinks, ASlowLinkGivenUpCompletesNothingLater) {
    std::atomic<int> ended{0};
    ScriptedServer phone(Echo(&ended));
    LinkWorld world("link.9 = " + Tcp(phone) + "\nlink.9.connect_ms = 400");
    for (Stack stack : {Stack::Toshiba, Stack::Microsoft})
        MustConnect(stack).reset();
    ASSERT_TRUE(PumpUntil([&] { return ended == 2; }));
    const int descriptors = OpenDescriptors(), threads = Threads();
    const size_t posts = ToshibaPosts().size();
    ConnectRequest impatient;
    impatient.ConnectTimeOutMs = 100;
    EXPECT_EQ(Refusal(Stack::Toshiba, impatient), "no completion");
    EXPECT_EQ(Refusal(Stack::Microsoft, impatient), "Winsock 10060");
    EXPECT_FALSE(PumpUntil([&] { return ToshibaPosts().size() > posts; }, 700));
    EXPECT_EQ(phone.Connections(), 2); // the two warm-up links only
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_EQ(Threads(), threads);
}

// The Toshiba stack's own list of virtual COM ports, and the names it takes.
TEST(StackLinks, TheToshibaPortListAndItsNames) {
    namespace ts = tumoli::bluetooth::abi::toshiba;
    ScriptedServer phone(Echo());
    LinkWorld world("link.9 = " + Tcp(phone), "com_ports = COM2 com3 LPT1\n");
    const char* lib = "TosBtAPI.dll";
    int32_t status = 0;
    ASSERT_TRUE(Entry<ts::OpenApiFn>(lib, "BtOpenAPI")(1, "KestBTtest", &status));
    const auto create = [&](const char* name) {
        return Entry<ts::CreateCommFn>(lib, "BtCreateCOMM")(name, 0, 0, &status) ? 0 : status;
    };
    EXPECT_EQ(ToshibaComList(), (std::vector<std::string>{"COM2", "com3", "LPT1"}));

    // Another program's port holds COM6 in the folder.
    std::string error;
    ASSERT_TRUE(tumoli::platform::PrepareComPortFolder(error)) << error;
    ::symlink("/dev/null", tumoli::platform::ComPortLinkPath(6).c_str());
    struct Case {
        const char* name;
        int32_t status;
    };
    const Case cases[] = {{"com3", -1005}, {" com5 ", 0},  {"COM5", -1005}, {"COM6", -1005},
                          {"COM0", -9},    {"COM256", -9}, {"LPT1", -9},    {"COMX", -9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(create(c.name), c.status);
    }
    EXPECT_EQ(ToshibaComList(), (std::vector<std::string>{"COM2", "com3", "LPT1", "COM5"}));
    EXPECT_TRUE(PortPublished(5));

    // The program's way: the first number from 2 the stack does not list.
    auto link = MustConnect(Stack::Toshiba);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->ComPort(), 4);
    EXPECT_EQ(ToshibaPosts().back(), "800200");
    EXPECT_EQ(Exchange(*link, "AT+CPROT=0\r"), "AT+CPROT=0\r");
    link->Disconnect();

    const auto disconnect = Entry<ts::DisconnectCommFn>(lib, "BtDisconnectCOMM");
    const auto destroy = Entry<ts::DestroyCommFn>(lib, "BtDestroyCOMM");
    EXPECT_FALSE(disconnect("COM5", &status)) << "never connected";
    EXPECT_EQ(status, -1008);
    EXPECT_TRUE(destroy("COM5", &status));
    EXPECT_FALSE(destroy("COM5", &status));
    EXPECT_EQ(status, -1006);
    EXPECT_FALSE(PortPublished(5));
    EXPECT_TRUE(PortPublished(6)) << "another program's port stays";
}

// A test switches a fault by writing the world file again: the stacks read
// it at the next connect, without starting again.
TEST(StackLinks, AFaultWrittenMeanwhileCountsAtTheNextConnect) {
    ScriptedServer phone(Echo());
    LinkWorld world("link.9 = " + Tcp(phone));
    for (Stack stack : kAllStacks) {
        SCOPED_TRACE(StackName(stack));
        world.Rewrite("link.9 = " + Tcp(phone));
        EXPECT_TRUE(MustConnect(stack));
        world.Rewrite("link.9 = " + Tcp(phone) + "\nlink.9.fault = refuse");
        EXPECT_NE(Refusal(stack), "connected");
    }
}
