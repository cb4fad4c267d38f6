// The scan worker over the emulated BlueSoleil stack, with the recording
// port: what a pass shows and fills in, a radio missing or an inquiry
// failing, waking only when idle, and the radio shared with a send.

#include "bluetooth/stack/dl_stack_provider.h"
#include "bluetooth/workers/bluetooth_layer.h"
#include "bluetooth/workers/device_info.h"
#include "bluetooth/workers/scan_worker.h"
#include "records/locks.h"
#include "support/recording_port.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <mutex>

using namespace tumoli::bluetooth;
using namespace tumoli::test;
using tumoli::records::FileLists;

namespace {

// A radio and three devices in the emulated stack's INI form; the third device has no name, so it
// shows as "<Without name>" in the phone list.
const std::string kRadio = "[radio]\nstack = bluesoleil\naddress = (00:11:22:33:44:55)\n"
                           "name = pc\nclass = 0x1C010C\n";
const std::string kDevices = "[device]\naddress = (00:1A:2B:3C:4D:5E)\nname = 诺基亚\n"
                             "class = 0x5A0204\n"
                             "[device]\naddress = (00:0F:DE:77:88:99)\nname = laptop\n"
                             "class = 0x3E010C\n"
                             "[device]\naddress = (00:21:FE:AB:CD:EF)\nclass = 0x001F00\n";

// The emulated stacks with a world of their own, loaded as the program does.
struct Stacks {
    // The comma expression writes the world file before ScopedEnv sets KEST_BT_WORLD to it, and
    // members are built in declaration order: dir, then path, then the variable, and only then the
    // provider that loads the stacks.
    explicit Stacks(const std::string& world)
        : path(dir / "world.ini"), env("KEST_BT_WORLD", (WriteFile(path, world), path)) {}
    TempDir dir;
    std::string path;
    ScopedEnv env;
    DlStackProvider provider{{KEST_TEST_STACK_DIR}};
    TBFAPI api{provider};
};

// Returns the calls from the first one equal to first through the end, or an empty vector when
// none matches.
std::vector<std::string> From(const std::vector<std::string>& calls, const std::string& first) {
    auto at = std::find(calls.begin(), calls.end(), first);
    return {at, calls.end()};
}

} // namespace

TEST(BTRun, APassFillsThePhoneListAndTellsTheWindowInOrder) {
    Stacks stacks("[world]\ninquiry_ms = 20\n" + kRadio + kDevices);
    FileLists lists;
    lists.BtDevList = {"0(00:00:00:00:00:01)old"};
    RecordingPort port;
    BTRun run(stacks.api, lists, port);
    // Wake returns false before Start.
    EXPECT_FALSE(run.Wake()) << "not started";
    run.Start();
    ASSERT_TRUE(run.WaitForPasses(1, 10000));
    EXPECT_TRUE(run.RadioReady());
    ASSERT_TRUE(run.LocalRadio());
    EXPECT_EQ(run.LocalRadio()->Address, "(00:11:22:33:44:55)");
    {
        // The worker writes the list, so it is read under TaskLock; the old entry is replaced by
        // the three devices found, each as a leading number, the address in brackets and the name.
        std::lock_guard task(tumoli::records::TaskLock());
        EXPECT_EQ(lists.BtDevList, (tumoli::records::TextList{
                                       "0(00:1A:2B:3C:4D:5E)诺基亚", "2(00:0F:DE:77:88:99)laptop",
                                       "3(00:21:FE:AB:CD:EF)<Without name>"}));
    }
    // The nine window calls of a good pass, in order: buttons off and the image shown, the status
    // caption while scanning and after, the image hidden, buttons back on, then a view refresh.
    EXPECT_EQ(port.Calls(),
              (std::vector<std::string>{"SetEnabled(btn_devScan,0)", "SetEnabled(btn_devsend,0)",
                                        "SetVisible(Image34,1)", "SetCaption(btn_Devstatus,扫描中)",
                                        "SetCaption(btn_Devstatus,已连接)", "SetVisible(Image34,0)",
                                        "SetEnabled(btn_devScan,1)", "SetEnabled(btn_devsend,1)",
                                        "RefreshDevView"}));

    // Woken for one more pass; a second wake while it runs does nothing.
    ASSERT_TRUE(run.WaitForPasses(1, 1000));
    EXPECT_TRUE(run.Idle());
    // A wake while idle starts a pass and returns true; a second at once returns false, so exactly
    // two passes are counted. After Terminate the worker is Ended and Wake returns false.
    EXPECT_TRUE(run.Wake());
    EXPECT_FALSE(run.Wake());
    ASSERT_TRUE(run.WaitForPasses(2, 10000));
    EXPECT_EQ(run.Passes(), 2u);
    run.Terminate();
    EXPECT_TRUE(run.Ended());
    EXPECT_FALSE(run.Wake());
}

TEST(BTRun, NoRadioOrAFailedInquiryShowsNotConnectedAndSwitchesPagesOnce) {
    struct Case {
        const char* what;
        std::string world;
        bool stacks; // the stack folder is searched
    };
    // "no stack installed" points the provider at the empty temporary folder; the other two load
    // the emulated stack with no radio, or with BT_InquireDevices made to fail.
    const Case cases[] = {
        {"no stack installed", kRadio + kDevices, false},
        {"a stack without a radio", kDevices, true},
        {"the inquiry fails", kRadio + "fail.BT_InquireDevices = 6\n" + kDevices, true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string world = dir / "world.ini";
        WriteFile(world, c.world);
        ScopedEnv env("KEST_BT_WORLD", world);
        DlStackProvider provider(c.stacks ? std::vector<std::string>{KEST_TEST_STACK_DIR}
                                          : std::vector<std::string>{dir.Path()});
        TBFAPI api(provider);
        FileLists lists;
        lists.BtDevList = {"0(00:00:00:00:00:01)old"};
        RecordingPort port;
        BTRun run(api, lists, port);
        run.Start();
        ASSERT_TRUE(run.WaitForPasses(1, 10000)) << c.what;
        EXPECT_FALSE(run.RadioReady()) << c.what;
        // The last scan's phones stay.
        EXPECT_EQ(lists.BtDevList.size(), 1u) << c.what;
        // Only the calls from the "not connected" caption on are compared, EnableTimer(Timer8,1)
        // among them.
        const auto calls = From(port.Calls(), "SetCaption(btn_Devstatus,未连接)");
        EXPECT_EQ(calls,
                  (std::vector<std::string>{"SetCaption(btn_Devstatus,未连接)",
                                            "SetVisible(Image34,0)", "EnableTimer(Timer8,1)",
                                            "SetVisible(Image34,0)", "SetEnabled(btn_devScan,1)",
                                            "SetEnabled(btn_devsend,1)", "RefreshDevView"}))
            << c.what;

        // Once the window has switched pages, a pass no longer asks it to.
        run.SetDatalineSwitched();
        ASSERT_TRUE(run.Wake());
        ASSERT_TRUE(run.WaitForPasses(2, 10000));
        const auto all = port.Calls();
        EXPECT_EQ(std::count(all.begin(), all.end(), "EnableTimer(Timer8,1)"), 1) << c.what;
    }
}

TEST(BTRun, APassWaitsForTheRadioAndTouchesNothingMeanwhile) {
    Stacks stacks("[world]\ninquiry_ms = 20\n" + kRadio + kDevices);
    FileLists lists;
    RecordingPort port;
    BTRun run(stacks.api, lists, port);
    // Holding RadioLock before Start keeps the pass waiting: none completes within 200 and no
    // window call is made; once unlocked it makes the same nine calls as a good pass.
    std::unique_lock radio(tumoli::records::RadioLock());
    run.Start();
    // The pass is under way but cannot have the radio.
    EXPECT_FALSE(run.WaitForPasses(1, 200));
    EXPECT_TRUE(port.Calls().empty());
    radio.unlock();
    ASSERT_TRUE(run.WaitForPasses(1, 10000));
    EXPECT_EQ(port.Calls().size(), 9u);
}

TEST(DeviceInformation, DescribesEachRadioAndKeepsTheLastAddress) {
    Stacks stacks(kRadio + "manufacturer = 10\n" +
                  "[radio]\nstack = widcomm\naddress = (00:11:22:33:44:56)\nname = 电脑\n"
                  "class = 0x1C010C\n");
    std::string address;
    // DeviceInformationText writes one block per radio and sets address to each radio's address in
    // turn, so it ends as the second radio's.
    const std::string text = DeviceInformationText(stacks.api, address);
    // The first block is compared up to the second heading; the class is printed as eight hex
    // digits, 0x1C010C as 0x001C010C.
    EXPECT_EQ(text.substr(0, text.find("==== 设备 2")),
              "==== 设备 1 信息 ====\r\n"
              "蓝牙服务器名称:pc\r\n"
              "蓝牙服务器蓝牙地址: (00:11:22:33:44:55)\r\n"
              "ClassOfDevice : 0x001C010C\r\n"
              "ClassOfDeviceName: " +
                  ClassOfDeviceText(0x1C010C) +
                  "\r\n"
                  "蓝牙驱动: BlueSoleil\r\n"
                  "Server Name:pc\r\n");
    EXPECT_NE(text.find("蓝牙驱动: WidComm\r\nServer Name:电脑\r\n"), std::string::npos);
    EXPECT_EQ(address, "(00:11:22:33:44:56)");

    // No radio, so no Bluetooth transport: the text says so, and the
    // address stays as it was.
    Stacks none(kDevices);
    std::string kept = "(00:11:22:33:44:56)";
    // With no radio the result is kTextNoBluetoothDriver alone and the address argument keeps its
    // value.
    EXPECT_EQ(DeviceInformationText(none.api, kept), kTextNoBluetoothDriver);
    EXPECT_EQ(kept, "(00:11:22:33:44:56)");
}
