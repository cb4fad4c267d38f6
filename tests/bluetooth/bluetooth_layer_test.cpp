// The Bluetooth layer as the program makes it: one send at a time, no scan
// while it runs, and a shutdown in the middle of a send that leaves every
// record in exactly one list.

#include "answer_awaiting_client.h"
#include "bluetooth/workers/bluetooth_layer.h"
#include "client_fixture.h"
#include "records/file_info.h"
#include "records/locks.h"
#include "support/phone_process.h"
#include "support/record_lines.h"
#include "support/recording_port.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/watchdog.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>

using namespace tumoli::bluetooth;
using namespace tumoli::test;
using tumoli::records::FileLists;
using tumoli::records::TFileInfo;

namespace {

const std::string kPhoneAddress = "(00:1A:2B:3C:4D:5E)";

// The worker's progress stops at its first step until the test lets it go.
struct HoldingPort : RecordingPort {
    void SetPosition(tumoli::port::WindowControl control, int position) override {
        RecordingPort::SetPosition(control, position);
        if (position > 0 && !held.exchange(true)) {
            reached.Set();
            release.Wait(20000);
        }
    }
    std::atomic<bool> held{false};
    tumoli::platform::WaitableEvent reached{true}, release{true};
};

// Our phone behind an emulated stack (BlueSoleil unless the test names
// another), and three files to send; `phoneLines` go into the phone's section.
struct PhoneWorld {
    explicit PhoneWorld(std::vector<std::string> phoneOptions,
                        const std::string& stack = "bluesoleil",
                        const std::string& phoneLines = "") {
        ::mkdir(com.c_str(), 0700);
        phoneOptions.insert(phoneOptions.end(), {"--inbox", dir / "inbox", "tcp:127.0.0.1:0"});
        phone = std::make_unique<PhoneProcess>(TUMOLI_PHONE, phoneOptions);
        WriteFile(world,
                  "[world]\ninquiry_ms = 20\n[radio]\nstack = " + stack +
                      "\naddress = (00:11:22:33:44:55)\n[device]\naddress = " + kPhoneAddress +
                      "\nname = phone\nclass = 0x5A0204\n"
                      "service = 0x1105 9 OBEX Object Push\nlink.9 = tcp:127.0.0.1:" +
                      std::to_string(phone->TcpPort()) + "\n" + phoneLines);
        for (const char* name : {"a", "b", "c"}) {
            const std::string path = dir / (std::string(name) + ".bin");
            WriteFile(path, Pattern(300000));
            lists.CurrentList.push_back(FileLine(path, 1, name));
        }
    }
    BluetoothLayer::Setup MakeSetup(tumoli::port::MainWindowPort& port) {
        BluetoothLayer::Setup setup;
        setup.StackFolders = {KEST_TEST_STACK_DIR};
        setup.Lists = &lists;
        setup.Port = &port;
        return setup;
    }
    // A stack folder holding only these libraries of the build's.
    std::string OnlyLibraries(std::initializer_list<const char*> libraries) {
        const std::string folder = dir / "only";
        ::mkdir(folder.c_str(), 0700);
        std::vector<const char*> all{"libkestbtworld.so"};
        all.insert(all.end(), libraries);
        for (const char* lib : all)
            ::symlink((std::string(KEST_TEST_STACK_DIR) + lib).c_str(),
                      (folder + "/" + lib).c_str());
        return folder + "/";
    }
    TempDir dir;
    std::string com = dir / "com";
    std::string world = dir / "world.ini";
    ScopedEnv comEnv{"KEST_COM_DIR", com};
    ScopedEnv worldEnv{"KEST_BT_WORLD", world};
    std::unique_ptr<PhoneProcess> phone;
    FileLists lists;
    int32_t success = 0, fail = 0, timeout = 0;
};

} // namespace

TEST(BluetoothLayer, OneSendAtATimeNoScanBesideItAndAShutdownMidFileLosesNothing) {
    PhoneWorld w({"--mtu", "1024"});
    auto& lists = w.lists;
    auto& success = w.success;
    auto& fail = w.fail;
    auto& timeout = w.timeout;
    HoldingPort port;
    BluetoothLayer::Setup setup = w.MakeSetup(port);
    // The shutdown's wait is where the held push may go on.
    setup.WaitFor = [&](tumoli::platform::WaitableEvent& done, int ms) {
        port.release.Set();
        done.Wait(ms);
    };
    BluetoothLayer layer(std::move(setup), {success, fail, timeout});
    layer.StartScanWorker();
    ASSERT_TRUE(layer.ScanWorker().WaitForPasses(1, 10000));
    ASSERT_TRUE(layer.RadioReady());

    ASSERT_TRUE(layer.StartSend(kPhoneAddress));
    ASSERT_TRUE(port.reached.Wait(20000));
    EXPECT_TRUE(layer.Sending());
    EXPECT_FALSE(layer.StartSend(kPhoneAddress));
    EXPECT_FALSE(layer.WakeScan());

    layer.Shutdown();
    EXPECT_FALSE(layer.Sending());
    // The file on its way was aborted and stays to send; the others were
    // not touched; nothing reached the sent list.
    std::lock_guard task(tumoli::records::TaskLock());
    EXPECT_EQ(Summary(lists.CurrentList), (std::vector<std::string>{"a:3", "b:1", "c:1"}));
    EXPECT_TRUE(lists.HistoryList.empty());
    EXPECT_EQ(std::tuple(success, fail, timeout), std::tuple(0, 1, 0));
    EXPECT_TRUE(layer.ScanWorker().Ended());
    EXPECT_FALSE(layer.StartSend(kPhoneAddress));
}

TEST(BluetoothLayer, TheRadioTextWaitsForAReloadWithTheWindowsMessagesHandled) {
    TempDir dir;
    const std::string world = dir / "world.ini";
    WriteFile(world, "[radio]\nstack = bluesoleil\naddress = (00:11:22:33:44:55)\n");
    ScopedEnv worldEnv("KEST_BT_WORLD", world);
    FileLists lists;
    RecordingPort port;
    int32_t success = 0, fail = 0, timeout = 0;
    AnswerAwaitingClient client;
    BluetoothLayer::Setup setup;
    setup.StackFolders = {KEST_TEST_STACK_DIR};
    setup.Lists = &lists;
    setup.Port = &port;
    // Handling the window's messages is what answers the callback.
    setup.WaitFor = [&](tumoli::platform::WaitableEvent& done, int ms) {
        client.answered.Set();
        done.Wait(ms);
    };
    BluetoothLayer layer(std::move(setup), {success, fail, timeout});
    layer.Api().AddClient(&client);
    std::thread reload([&] { layer.Api().Refresh(); });
    ASSERT_TRUE(client.reloading.Wait(5000));

    std::string address;
    const std::string text = layer.DescribeRadios(address);
    reload.join();
    layer.Api().RemoveClient(&client);
    EXPECT_TRUE(client.answeredInTime);
    EXPECT_EQ(address, "(00:11:22:33:44:55)");
    EXPECT_NE(text.find("(00:11:22:33:44:55)"), std::string::npos);
}

// The phone shows its accept prompt and never answers: leaving the program
// does not wait out the client's 30 s read time-out, and the file stays.
TEST(BluetoothLayer, AShutdownDoesNotWaitForAPhoneThatNeverAnswers) {
    PhoneWorld w({"--stall-after", "0"});
    RecordingPort port;
    BluetoothLayer layer(w.MakeSetup(port), {w.success, w.fail, w.timeout});
    layer.StartScanWorker();
    ASSERT_TRUE(layer.ScanWorker().WaitForPasses(1, 10000));
    ASSERT_TRUE(layer.StartSend(kPhoneAddress));
    ASSERT_TRUE(w.phone->WaitForLine("stalled", 20000));

    const auto start = std::chrono::steady_clock::now();
    layer.Shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_FALSE(layer.Sending());
    std::lock_guard task(tumoli::records::TaskLock());
    EXPECT_EQ(Summary(w.lists.CurrentList), (std::vector<std::string>{"a:3", "b:1", "c:1"}));
    EXPECT_TRUE(w.lists.HistoryList.empty());
}

using tumoli::test::Watchdog;

// A send whose connect call never returns: the exit's wait for it is
// bounded, and the send left running touches no file. Once the call
// returns at last the send ends without touching them either.
TEST(BluetoothLayer, AShutdownDoesNotWaitForAConnectThatNeverReturns) {
    for (const char* stack : {"widcomm", "bluesoleil"}) {
        SCOPED_TRACE(stack);
        PhoneWorld w({}, stack, "link.9.fault = hang\n");
        RecordingPort port;
        auto setup = w.MakeSetup(port);
        setup.SendExitWaitMs = 500; // well within the client's connect time-out
        BluetoothLayer layer(std::move(setup), {w.success, w.fail, w.timeout});
        ASSERT_TRUE(layer.StartSend(kPhoneAddress));
        {
            Watchdog watchdog("the exit waited for a connect call that never returns");
            layer.Shutdown();
        }
        EXPECT_TRUE(layer.Sending());
        {
            std::lock_guard task(tumoli::records::TaskLock());
            EXPECT_EQ(Summary(w.lists.CurrentList),
                      (std::vector<std::string>{"a:1", "b:1", "c:1"}));
        }
        // The hang ends: the late call is taken down and the send ends.
        WriteFile(w.world, ReadFile(w.world).substr(0, ReadFile(w.world).find("link.9.fault")));
        ASSERT_TRUE(layer.WaitSendEnd(30000));
        std::lock_guard task(tumoli::records::TaskLock());
        EXPECT_EQ(Summary(w.lists.CurrentList), (std::vector<std::string>{"a:1", "b:1", "c:1"}));
        EXPECT_TRUE(w.lists.HistoryList.empty());
        EXPECT_EQ(std::tuple(w.success, w.fail, w.timeout), std::tuple(0, 0, 0));
    }
}

// Before the scan worker has found a radio, the send has none to hand on:
// the first radio of the stacks loaded serves, whichever stack that is.
TEST(BluetoothLayer, ASendBeforeAnyScanGoesThroughTheStackThatIsLoaded) {
    PhoneWorld w({}, "microsoft");
    RecordingPort port;
    BluetoothLayer::Setup setup = w.MakeSetup(port);
    setup.StackFolders = {w.OnlyLibraries({"bthprops.so", "ws2_32.so"})};
    BluetoothLayer layer(std::move(setup), {w.success, w.fail, w.timeout});
    ASSERT_TRUE(layer.Api().BluetoothAPIs().Contains(baWinSock));
    ASSERT_TRUE(layer.StartSend(kPhoneAddress));
    ASSERT_TRUE(layer.WaitSendEnd(60000));
    std::lock_guard task(tumoli::records::TaskLock());
    EXPECT_TRUE(w.lists.CurrentList.empty());
    EXPECT_EQ(Summary(w.lists.HistoryList), (std::vector<std::string>{"a:2", "b:2", "c:2"}));
    EXPECT_EQ(std::tuple(w.success, w.fail, w.timeout), std::tuple(3, 0, 0));
}

// A phone that asks for its PIN as the send's link is made: the phone the
// send is aimed at gets the configured PIN (DevPINCode) without anyone
// being asked, through whichever stack asks; a wrong setting refuses the
// link and every file stays to send.
TEST(BluetoothLayer, ThePhoneBeingSentToGetsTheConfiguredPinOnItsLink) {
    struct Case {
        const char* stack;
        const char* devPinCode;
        bool sent;
    };
    const Case cases[] = {
        {"bluesoleil", "2468", true},
        {"microsoft", "2468", true},
        {"bluesoleil", "1357", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stack) + " with " + c.devPinCode);
        PhoneWorld w({}, c.stack, "pin = 2468\nauth = yes\n");
        RecordingPort port;
        BluetoothLayer::Setup setup = w.MakeSetup(port);
        setup.DevPINCode = c.devPinCode;
        BluetoothLayer layer(std::move(setup), {w.success, w.fail, w.timeout});
        ASSERT_TRUE(layer.StartSend(kPhoneAddress));
        // The wait handles this thread's messages: the authenticator answers here.
        ASSERT_TRUE(layer.WaitSendEnd(60000));
        std::lock_guard task(tumoli::records::TaskLock());
        if (c.sent) {
            EXPECT_EQ(Summary(w.lists.HistoryList),
                      (std::vector<std::string>{"a:2", "b:2", "c:2"}));
            EXPECT_EQ(std::tuple(w.success, w.fail, w.timeout), std::tuple(3, 0, 0));
        } else {
            EXPECT_EQ(Summary(w.lists.CurrentList),
                      (std::vector<std::string>{"a:3", "b:3", "c:3"}));
            EXPECT_EQ(std::tuple(w.success, w.fail, w.timeout), std::tuple(0, 0, 3));
        }
        for (const auto& call : port.Calls())
            EXPECT_EQ(call.rfind("RequestPin(", 0), std::string::npos) << call;
    }
}
