// The Bluetooth layer as the program makes it: one send at a time, no scan
// while it runs, and a shutdown in the middle of a send that leaves every
// record in exactly one list.

#include "bluetooth/transfer/bluetooth_layer.h"
#include "client_fixture.h"
#include "records/file_info.h"
#include "records/locks.h"
#include "support/phone_process.h"
#include "support/record_lines.h"
#include "support/recording_port.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <tuple>

using namespace tumoli::bluetooth;
using namespace tumoli::test;
using tumoli::records::FileLists;
using tumoli::records::TFileInfo;

namespace {

const std::string kPhoneAddress = "(00:1A:2B:3C:4D:5E)";

// The worker's progress stops at its first step until the test lets it go.
struct HoldingPort : RecordingPort {
    void SetPosition(std::string_view control, int position) override {
        RecordingPort::SetPosition(control, position);
        if (position > 0 && !held.exchange(true)) {
            reached.Set();
            release.Wait(20000);
        }
    }
    std::atomic<bool> held{false};
    tumoli::platform::WaitableEvent reached{true}, release{true};
};

} // namespace

TEST(BluetoothLayer, OneSendAtATimeNoScanBesideItAndAShutdownMidFileLosesNothing) {
    TempDir dir;
    const std::string inbox = dir / "inbox";
    PhoneProcess phone(TUMOLI_PHONE, {"--mtu", "1024", "--inbox", inbox, "tcp:127.0.0.1:0"});
    const std::string com = dir / "com";
    ::mkdir(com.c_str(), 0700);
    ScopedEnv comEnv("KEST_COM_DIR", com);
    const std::string world = dir / "world.ini";
    WriteFile(world, "[world]\ninquiry_ms = 20\n[radio]\nstack = bluesoleil\n"
                     "address = (00:11:22:33:44:55)\n[device]\naddress = " +
                         kPhoneAddress +
                         "\nname = phone\nclass = 0x5A0204\n"
                         "service = 0x1105 9 OBEX Object Push\nlink.9 = tcp:127.0.0.1:" +
                         std::to_string(phone.TcpPort()) + "\n");
    ScopedEnv worldEnv("KEST_BT_WORLD", world);

    FileLists lists;
    for (const char* name : {"a", "b", "c"}) {
        const std::string path = dir / (std::string(name) + ".bin");
        WriteFile(path, Pattern(300000));
        lists.CurrentList.push_back(FileLine(path, 1, name));
    }
    HoldingPort port;
    int32_t success = 0, fail = 0, timeout = 0;
    BluetoothLayer::Setup setup;
    setup.StackFolders = {KEST_TEST_STACK_DIR};
    setup.Lists = &lists;
    setup.Port = &port;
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
