// Pushes through each emulated stack's connect path, loaded by name as the
// program loads them, to our libopenobex phone behind the world's link: the
// four paths end to end, the channel lookup's 255, BlueSoleil's fixed port,
// Toshiba's port names, bounded connect waits with late completions taken
// down, and a link that drops mid-file.

#include "bluetooth/stack/authenticator.h"
#include "bluetooth/stack/discovery.h"
#include "bluetooth/stack/dl_stack_provider.h"
#include "bluetooth/stack/error_texts.h"
#include "bluetooth/stack/stack_drivers.h"
#include "bluetooth/stack/stack_set.h"
#include "bluetooth/transfer/link/client_errors.h"
#include "bluetooth/transfer/link/client_paths.h"
#include "bluetooth/transfer/link/stack_paths.h"
#include "bluetooth/transfer/obex/obex_packets.h"
#include "bluetooth/transfer/obex/object_push_client.h"
#include "client_fixture.h"
#include "support/child_process.h"
#include "support/phone_process.h"
#include "support/pump.h"
#include "support/temp_dir.h"
#include "support/watchdog.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>

using namespace tumoli::bluetooth;
using namespace tumoli::test;
namespace fs = std::filesystem;

namespace {

const std::string kPhoneAddress = "(00:1A:2B:3C:4D:5E)";

std::string ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

int OpenDescriptors() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d))
            ++n;
        ::closedir(d);
    }
    return n;
}

// A world with one radio per stack and one phone whose Object Push channel
// 9 leads to our test phone; `extra` adds lines to the phone's section.
struct World {
    explicit World(const std::string& extra = "")
        : inbox(dir / "inbox"), phone(TUMOLI_PHONE, {"--inbox", inbox, "tcp:127.0.0.1:0"}) {
        const std::string com = dir / "com";
        ::mkdir(com.c_str(), 0700);
        ::setenv("KEST_COM_DIR", com.c_str(), 1);
        Write(extra);
        ::setenv("KEST_BT_WORLD", path.c_str(), 1);
        api = std::make_unique<TBFAPI>(provider);
    }
    // The world file anew: the stacks see it at their next connect.
    void Write(const std::string& extra) {
        WriteFile(path, "[radio]\nstack = bluesoleil\naddress = (00:11:22:33:44:55)\n"
                        "[radio]\nstack = widcomm\naddress = (00:11:22:33:44:56)\n"
                        "[radio]\nstack = toshiba\naddress = (00:11:22:33:44:57)\n"
                        "com_ports = COM2 com3\n"
                        "[radio]\nstack = microsoft\naddress = (00:11:22:33:44:58)\n"
                        "[device]\naddress = " +
                            kPhoneAddress +
                            "\nname = phone\nservice = 0x1105 9 OBEX Object Push\n"
                            "link.9 = tcp:127.0.0.1:" +
                            std::to_string(phone.TcpPort()) + "\n" + extra +
                            "[device]\naddress = (00:0F:DE:77:88:99)\nname = laptop\n"
                            "service = 0x1101 3 Serial Port\n");
    }
    ~World() {
        api.reset();
        ::unsetenv("KEST_COM_DIR");
        ::unsetenv("KEST_BT_WORLD");
    }
    TBFBluetoothRadio Radio(TBFBluetoothAPI stack) {
        TBFBluetoothDiscovery discovery(*api);
        for (const auto& r : discovery.EnumRadios())
            if (r.API == stack) return r;
        ADD_FAILURE() << "no radio of stack " << StackDriverOf(stack).DriverName;
        return {};
    }

    TempDir dir;
    std::string inbox;
    std::string path = dir / "world.ini";
    PhoneProcess phone;
    DlStackProvider provider{{KEST_TEST_STACK_DIR}};
    std::unique_ptr<TBFAPI> api;
};

struct LinkedClient {
    LinkedClient(World& world, TBFBluetoothAPI stack, const std::string& address = kPhoneAddress)
        : paths(world.api.get()), client(paths) {
        client.OnDisconnect = [this](TBFCustomClient&) { ++disconnects; };
        const TBFBluetoothRadio radio = world.Radio(stack);
        client.BluetoothTransport().SetRadio(&radio);
        client.BluetoothTransport().SetAddress(address);
        client.PortSettleMs = 0;
    }
    TBFClientPaths paths;
    TBFObjectPushClient client;
    int disconnects = 0;
};

const TBFBluetoothAPI kStacks[] = {baBlueSoleil, baWidComm, baToshiba, baWinSock};

} // namespace

TEST(StackPush, EveryStackPushesAFileByteForByte) {
    World world;
    for (const TBFBluetoothAPI stack : kStacks) {
        LinkedClient c(world, stack);
        c.client.Open();
        const std::string name = std::string("经") + StackDriverOf(stack).DriverName + ".bin";
        WriteFile(world.dir / name, Pattern(150000));
        c.client.PutFile(world.dir / name);
        c.client.Close();
        EXPECT_TRUE(world.phone.WaitForLine("received " + name)) << StackDriverOf(stack).DriverName;
        EXPECT_TRUE(ReadFile(world.inbox + "/" + name) == Pattern(150000))
            << StackDriverOf(stack).DriverName;
        EXPECT_EQ(c.disconnects, 1) << StackDriverOf(stack).DriverName;
    }
}

TEST(StackPush, TheToolPushesByAddressThroughEachStacksRadio) {
    World world;
    WriteFile(world.dir / "工具.bin", Pattern(120000));
    for (const char* stack : {"bluesoleil", "widcomm", "toshiba", "microsoft"}) {
        const size_t seen = world.phone.Lines().size();
        const int pid =
            StartChild({TUMOLI_PUSH,
                        {"--quiet", "--stack", stack, kPhoneAddress, world.dir / "工具.bin"},
                        {{"KEST_STACK_PATH", KEST_TEST_STACK_DIR}},
                        30000});
        EXPECT_EQ(WaitChild(pid, 30000), 0) << stack;
        EXPECT_TRUE(world.phone.WaitForLine("received 工具.bin", 10000, seen)) << stack;
        EXPECT_TRUE(ReadFile(world.inbox + "/工具.bin") == Pattern(120000)) << stack;
        fs::remove(world.inbox + "/工具.bin");
    }
    // An address of no device of the world fails, with status 1.
    const int pid = StartChild({TUMOLI_PUSH,
                                {"--quiet", "(00:00:00:00:00:01)", world.dir / "工具.bin"},
                                {{"KEST_STACK_PATH", KEST_TEST_STACK_DIR}},
                                30000});
    EXPECT_EQ(WaitChild(pid, 30000), 1);
}

TEST(StackPush, IrDAIsReportedUnavailable) {
    World world;
    TBFClientPaths paths(world.api.get());
    TBFObjectPushClient client(paths);
    client.SetTransport(atIrDA);
    EXPECT_EQ(ErrorOf([&] { client.Open(); }), "IrDA transport not available.");
    EXPECT_FALSE(client.Active());
}

TEST(StackPush, ToshibaSkipsThePortNamesItListsAndTheChannelComesFromTheService) {
    World world;
    LinkedClient c(world, baToshiba);
    c.client.Open();
    // COM2 and COM3 are the stack's already.
    EXPECT_EQ(c.client.Link()->Name(), "COM4");
    EXPECT_EQ(c.client.BluetoothTransport().ResolvedChannel(), 9u);
    c.client.Close();
}

TEST(StackPush, WithoutTheServiceTheChannelIs255AndAFixedPortMustExist) {
    World world;
    {
        // The laptop has no Object Push service: channel 255 is tried and refused.
        LinkedClient c(world, baBlueSoleil, "(00:0F:DE:77:88:99)");
        EXPECT_EQ(ErrorOf([&] { c.client.Open(); }), BlueSoleilErrorText(10));
        EXPECT_EQ(c.client.BluetoothTransport().ResolvedChannel(), kNoChannel);
    }
    {
        LinkedClient c(world, baBlueSoleil);
        c.client.BluetoothTransport().SetPort(7);
        EXPECT_EQ(ErrorOf([&] { c.client.Open(); }), "Specified service not found.");
        c.client.BluetoothTransport().SetPort(9);
        c.client.Open();
        EXPECT_TRUE(c.client.Active());
    }
}

TEST(StackPush, WidCommPairsADeviceNotYetBondedBeforeAnAuthenticatedLink) {
    World world("paired = 0\npin = 2468\n");
    TBFAuthenticator auth(*world.api, nullptr);
    std::vector<std::string> asked;
    std::string answer = "1111";
    auth.OnPINRequest = [&](TBFAuthenticator&, const std::string& address, std::string& pin) {
        asked.push_back(address);
        pin = answer;
    };
    auth.Open();
    auto open = [&](bool authenticate) {
        LinkedClient c(world, baWidComm);
        c.client.BluetoothTransport().SetAuthentication(authenticate);
        const std::string error = ErrorOf([&] { c.client.Open(); });
        c.client.Close();
        return error;
    };
    EXPECT_EQ(open(false), "(no error)");
    EXPECT_TRUE(asked.empty()) << "no pairing without authentication";
    EXPECT_EQ(open(true), "Unable pairing with device.");
    answer = "2468";
    EXPECT_EQ(open(true), "(no error)");
    // Bonded now: no PIN is asked again.
    EXPECT_EQ(open(true), "(no error)");
    EXPECT_EQ(asked, std::vector<std::string>(2, kPhoneAddress));
    auth.Close();
}

// A phone with a PIN that authenticates its links (it asks, or the PC
// does): BlueSoleil and the Microsoft stack ask the program for the PIN
// through its registered callback as the link is made, and refuse the link
// on a wrong one; WidComm pairs first through the authenticator; Toshiba,
// which asks nobody, lets only a phone paired already through.
TEST(StackPush, APhoneWithAPinPairsAsItsAuthenticatedLinkIsMade) {
    World world;
    void* core = ::dlopen("libkestbtworld.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(core, nullptr);
    const auto paired =
        reinterpret_cast<int32_t (*)(const char*)>(::dlsym(core, "KestWorldIsPaired"));
    ASSERT_NE(paired, nullptr);
    TBFAuthenticator auth(*world.api, nullptr);
    std::string answer;
    int asked = 0;
    auth.OnPINRequest = [&](TBFAuthenticator&, const std::string& address, std::string& pin) {
        EXPECT_EQ(address, kPhoneAddress);
        ++asked;
        pin = answer;
    };
    auth.Open();
    struct Case {
        TBFBluetoothAPI stack;
        std::string phone;   // the phone's section, unpaired
        bool authenticate;   // the PC asks for authentication
        std::string refused; // the error with the wrong PIN
        int asks;            // PIN requests per attempt
    };
    const Case cases[] = {
        {baBlueSoleil, "pin = 2468\nauth = yes\n", false, BlueSoleilErrorText(5), 1},
        {baWinSock, "pin = 2468\n", true, TBFOSError(10013).what(), 1},
        {baWinSock, "pin = 2468\nauth = yes\n", false, TBFOSError(10013).what(), 1},
        {baWidComm, "pin = 2468\n", true, "Unable pairing with device.", 1},
        {baToshiba, "pin = 2468\n", true,
         "TOSHIBA ERROR: -1037\r\nBtConnect() failure - Security block", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(StackDriverOf(c.stack).DriverName) +
                     (c.authenticate ? " asked by the PC" : ""));
        const auto open = [&](const std::string& pin) {
            answer = pin;
            asked = 0;
            LinkedClient l(world, c.stack);
            l.client.BluetoothTransport().SetAuthentication(c.authenticate);
            const std::string error = ErrorOf([&] {
                l.client.Open();
                MemoryStream s(Pattern(3000));
                l.client.Put(&s, "paired.bin");
            });
            l.client.Close();
            return error;
        };
        world.Write("# " + std::string(StackDriverOf(c.stack).DriverName) + "\n" + c.phone);
        EXPECT_EQ(open("1111"), c.refused);
        EXPECT_EQ(asked, c.asks);
        EXPECT_EQ(paired(kPhoneAddress.c_str()), 0);
        if (c.stack == baToshiba) {
            world.Write(c.phone + "paired = yes\n");
            EXPECT_EQ(open(""), "(no error)");
            continue;
        }
        EXPECT_EQ(open("2468"), "(no error)");
        EXPECT_EQ(asked, c.asks);
        EXPECT_EQ(paired(kPhoneAddress.c_str()), 1);
        // Paired now: the next link asks nothing.
        EXPECT_EQ(open(""), "(no error)");
        EXPECT_EQ(asked, 0);
    }
    auth.Close();
    ::dlclose(core);
}

TEST(StackPush, ASlowSocketConnectTimesOutWhileMessagesArriveAndReleasesAtOnce) {
    World world("link.9.connect_ms = 3000\n");
    LinkedClient c(world, baWinSock);
    c.client.SetConnectTimeOut(300);
    int ticks = 0;
    tumoli::platform::FunctionWindow timer([&](auto msg, auto, auto) -> tumoli::platform::LRESULT {
        if (msg == tumoli::platform::WM_TIMER) ++ticks;
        return 0;
    });
    tumoli::platform::SetTimer(timer.Handle(), 1, 5);
    const int before = OpenDescriptors();
    try {
        c.client.Open();
        FAIL();
    } catch (const TBFOSError& e) {
        EXPECT_EQ(e.Code(), kErrorTimedOut);
    }
    tumoli::platform::KillTimer(timer.Handle(), 1);
    EXPECT_GT(ticks, 5);
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_FALSE(c.client.Active());
}

TEST(StackPush, ALateConnectAfterTheWaitGaveUpIsTakenDown) {
    World world("link.9.connect_ms = 600\n");
    for (const TBFBluetoothAPI stack : {baBlueSoleil, baToshiba}) {
        const size_t seen = world.phone.Lines().size();
        {
            LinkedClient c(world, stack);
            c.client.SetConnectTimeOut(100);
            try {
                c.client.Open();
                ADD_FAILURE() << StackDriverOf(stack).DriverName;
            } catch (const TBFOSError& e) {
                EXPECT_EQ(e.Code(), kErrorTimedOut) << StackDriverOf(stack).DriverName;
            }
            // The client goes away; the stack's late answer must find nothing freed.
        }
        // BlueSoleil's call completes late and its link is taken down at once;
        // Toshiba's pending connect was cancelled with its port.
        if (stack == baBlueSoleil) {
            EXPECT_TRUE(world.phone.WaitForLine("closed", 5000, seen))
                << StackDriverOf(stack).DriverName;
        }
        // Once the late link is down again, a new connect to the same service works.
        LinkedClient c(world, stack);
        c.client.SetConnectTimeOut(10000);
        EXPECT_TRUE(PumpUntil(
            [&] {
                try {
                    c.client.Open();
                    return true;
                } catch (const BFError&) {
                    return false;
                }
            },
            15000))
            << StackDriverOf(stack).DriverName;
        MemoryStream s(Pattern(5000));
        c.client.Put(&s, "late.bin");
        c.client.Close();
        EXPECT_TRUE(world.phone.WaitForLine("received late.bin"))
            << StackDriverOf(stack).DriverName;
    }
}

TEST(StackPush, BytesTheSocketStackAnnouncedStayReadableUntilReceived) {
    // Its event fires once per receive: a thread that saw it and stepped
    // aside must not leave the next waiter without the bytes.
    World world;
    LinkedClient c(world, baWinSock);
    const std::unique_ptr<ClientLink> link = OpenWinsockLink(*world.api, c.client);
    const std::vector<uint8_t> connect = BuildConnect(1024);
    const auto sent = link->WriteSome(
        std::string_view(reinterpret_cast<const char*>(connect.data()), connect.size()));
    ASSERT_EQ(sent.written, connect.size());
    EXPECT_EQ(link->WaitReadable(5000), ClientLink::Wait::Ready);
    EXPECT_EQ(link->WaitReadable(300), ClientLink::Wait::Ready);
    uint8_t answer[64];
    const ClientLink::ReadResult r = link->ReadSome(answer, sizeof answer);
    ASSERT_GE(r.Bytes, 7u);
    EXPECT_EQ(answer[0], 0xA0);
}

TEST(StackPush, ALinkThatDropsMidFileGivesOneDisconnectOnEveryPath) {
    World world("link.9.fault = drop after 30000\n");
    for (const TBFBluetoothAPI stack : kStacks) {
        LinkedClient c(world, stack);
        c.client.Open();
        MemoryStream s(Pattern(200000));
        EXPECT_THROW(c.client.Put(&s, "drop.bin"), BFError) << StackDriverOf(stack).DriverName;
        EXPECT_FALSE(c.client.Active()) << StackDriverOf(stack).DriverName;
        PumpUntil([] { return false; }, 50);
        EXPECT_EQ(c.disconnects, 1) << StackDriverOf(stack).DriverName;
    }
    EXPECT_FALSE(fs::exists(world.inbox + "/drop.bin"));
}

using tumoli::test::Watchdog;

// An open link holds its stack: a reload beside it waits for the link to
// close, or is refused once its wait is over, and the link's library is
// never released under it.
TEST(StackPush, AReloadBesideAnOpenLinkWaitsForItOrIsRefused) {
    World world;
    for (const TBFBluetoothAPI stack : kStacks) {
        SCOPED_TRACE(StackDriverOf(stack).DriverName);
        LinkedClient c(world, stack);
        c.client.Open();
        world.api->ReloadWaitMs = 200;
        // Made by the link's own thread, it is refused rather than waiting on itself.
        EXPECT_FALSE(world.api->Refresh());
        MemoryStream kept(Pattern(5000));
        c.client.Put(&kept, "kept.bin");

        world.api->ReloadWaitMs = 30000;
        std::atomic<int> reloaded{-1};
        std::thread reload([&] { reloaded = world.api->Refresh() ? 1 : 0; });
        MemoryStream during(Pattern(5000));
        c.client.Put(&during, "during.bin");
        EXPECT_EQ(reloaded, -1) << "the reload went ahead under the link";
        c.client.Close();
        reload.join();
        EXPECT_EQ(reloaded, 1);
        EXPECT_TRUE(world.phone.WaitForLine("received during.bin"));
    }
}

// A connect call that never returns (BlueSoleil's serial service connect,
// WidComm's COM port association): the client gives up after its wait, and
// neither the next reload nor the end of the stack layer (the program's
// exit) waits for that call longer than its bound. When the call does
// return at last, its late link is taken down at once.
TEST(StackPush, AConnectThatNeverReturnsHoldsUpNoReloadAndNoExit) {
    for (const TBFBluetoothAPI stack : {baBlueSoleil, baWidComm}) {
        SCOPED_TRACE(StackDriverOf(stack).DriverName);
        World world("link.9.fault = hang\n");
        world.api->ReloadWaitMs = 300;
        const size_t seen = world.phone.Lines().size();
        {
            Watchdog watchdog("a connect call that never returns held its client");
            LinkedClient c(world, stack);
            c.client.SetConnectTimeOut(200);
            try {
                c.client.Open();
                ADD_FAILURE() << "connected through a hung call";
            } catch (const TBFOSError& e) {
                EXPECT_EQ(e.Code(), kErrorTimedOut);
            }
        }
        {
            Watchdog watchdog("a reload or the exit waited for a connect call that never returns");
            EXPECT_FALSE(world.api->Refresh());
            world.api.reset();
        }
        world.Write("");
        EXPECT_TRUE(world.phone.WaitForLine("closed", 10000, seen));
        // The stacks load again beside the library left loaded, and link as before.
        world.api = std::make_unique<TBFAPI>(world.provider);
        LinkedClient c(world, stack);
        c.client.Open();
        MemoryStream s(Pattern(3000));
        c.client.Put(&s, "again.bin");
        c.client.Close();
        EXPECT_TRUE(world.phone.WaitForLine("received again.bin"));
    }
}
