// The send worker's pass against our libopenobex phone behind the emulated
// BlueSoleil stack: files pushed and moved, a missing file, a refused file
// and a cut link mid-list, a refused link, and records deleted or added
// while a file is on its way.

#include "bluetooth/stack/discovery.h"
#include "bluetooth/stack/dl_stack_provider.h"
#include "bluetooth/transfer/link/client_paths.h"
#include "bluetooth/workers/send_worker.h"
#include "client_fixture.h"
#include "records/file_info.h"
#include "records/locks.h"
#include "support/phone_process.h"
#include "support/record_lines.h"
#include "support/recording_port.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <tuple>
#include <utility>

using namespace tumoli::bluetooth;
using namespace tumoli::test;
using tumoli::records::FileLists;
using tumoli::records::TFileInfo;

namespace {

const std::string kPhoneAddress = "(00:1A:2B:3C:4D:5E)";

// A world with one BlueSoleil radio and one phone whose Object Push
// service leads to our test phone started with `options`.
struct World {
    explicit World(std::vector<std::string> options)
        : inbox(dir / "inbox"), phone(TUMOLI_PHONE, [&] {
              options.insert(options.end(), {"--inbox", inbox, "tcp:127.0.0.1:0"});
              return options;
          }()) {
        const std::string com = dir / "com";
        ::mkdir(com.c_str(), 0700);
        ::setenv("KEST_COM_DIR", com.c_str(), 1);
        const std::string world = dir / "world.ini";
        WriteFile(world, "[radio]\nstack = bluesoleil\naddress = (00:11:22:33:44:55)\n"
                         "[device]\naddress = " +
                             kPhoneAddress +
                             "\nname = phone\nservice = 0x1105 9 OBEX Object Push\n"
                             "link.9 = tcp:127.0.0.1:" +
                             std::to_string(phone.TcpPort()) + "\n");
        ::setenv("KEST_BT_WORLD", world.c_str(), 1);
        api = std::make_unique<TBFAPI>(provider);
        TBFBluetoothDiscovery discovery(*api);
        const auto radios = discovery.EnumRadios();
        if (!radios.empty()) radio = radios.front();
    }
    ~World() {
        api.reset();
        ::unsetenv("KEST_COM_DIR");
        ::unsetenv("KEST_BT_WORLD");
    }

    TempDir dir;
    std::string inbox;
    PhoneProcess phone;
    DlStackProvider provider{{KEST_TEST_STACK_DIR}};
    std::unique_ptr<TBFAPI> api;
    TBFBluetoothRadio radio;
};

// A port that can act when the worker moves the progress bar, as another
// thread changing the lists meanwhile would.
struct ActingPort : RecordingPort {
    void SetPosition(tumoli::port::WindowControl control, int position) override {
        RecordingPort::SetPosition(control, position);
        if (position > 0 && onProgress) std::exchange(onProgress, nullptr)();
    }
    std::function<void()> onProgress;
};

struct Pass {
    int32_t success = 0, fail = 0, timeout = 0;
    ActingPort port;
    FileLists lists;
};

bool Called(const RecordingPort& port, const std::string& call) {
    const auto calls = port.Calls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

void RunPass(World& world, Pass& pass, const std::string& target = kPhoneAddress) {
    TBFClientPaths paths(world.api.get());
    BTSend send(paths, target, &world.radio, pass.lists, pass.port,
                {pass.success, pass.fail, pass.timeout});
    send.Client().PortSettleMs = 0;
    send.Run();
}

} // namespace

TEST(BTSend, PushesTheFilesMovesThemAndAccountsForAMissingOne) {
    World world({"--mtu", "1024"});
    WriteFile(world.dir / "甲.jar", Pattern(200000));
    WriteFile(world.dir / "b.bin", Pattern(3000));
    Pass pass;
    const std::string downloading = FileLine(world.dir / "c.bin", 0, "c");
    pass.lists.CurrentList = {FileLine(world.dir / "甲.jar", 1, "甲"), downloading,
                              FileLine(world.dir / "gone.bin", 1, "gone"),
                              FileLine(world.dir / "b.bin", 3, "b")};
    RunPass(world, pass);

    EXPECT_TRUE(ReadFile(world.inbox + "/甲.jar") == Pattern(200000));
    EXPECT_TRUE(ReadFile(world.inbox + "/b.bin") == Pattern(3000));
    EXPECT_EQ(pass.lists.CurrentList, tumoli::records::TextList{downloading});
    EXPECT_EQ(Summary(pass.lists.HistoryList), (std::vector<std::string>{"甲:2", "gone:6", "b:2"}));
    EXPECT_EQ(std::tuple(pass.success, pass.fail, pass.timeout), std::tuple(2, 0, 0));
    EXPECT_TRUE(world.phone.WaitForLine("disconnected"));

    // Progress reaches the window only when the percentage changes, and
    // the buttons come back once the pass is over.
    std::vector<int> positions;
    for (const auto& call : pass.port.Calls())
        if (call.rfind("SetPosition(RzProgressBar1,", 0) == 0)
            positions.push_back(std::stoi(call.substr(27)));
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.back(), 100);
    for (size_t i = 1; i < positions.size(); ++i)
        EXPECT_TRUE(positions[i] != positions[i - 1] || positions[i] == 0) << i;
    EXPECT_LT(positions.size(), 210u);
    const auto calls = pass.port.Calls();
    EXPECT_EQ(calls.front(), "SetEnabled(btn_devsend,0)");
    EXPECT_TRUE(Called(pass.port, "ShowHint(甲 成功,请手机安装)"));
    // Once the phone took a file the hint says so, before its first percent.
    const auto first =
        std::find(calls.begin(), calls.end(), "ShowHint(" + std::string(kTextSending) + ")");
    ASSERT_NE(first, calls.end());
    EXPECT_EQ(*std::next(first), "SetPosition(RzProgressBar1,0)");
    EXPECT_TRUE(Called(pass.port, "ShowHint(" + std::string(kTextSendConnected) + ")"));
    const auto enabled = std::find(calls.begin(), calls.end(), "SetEnabled(btn_devScan,1)");
    ASSERT_NE(enabled, calls.end());
    EXPECT_EQ(calls.back(), "EnableTimer(Timer12,1)");
}

TEST(BTSend, AFailedFileStaysAndTheRestGoOnAsTheLinkAllows) {
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> current; // what stays to send
        std::vector<std::string> history;
        std::tuple<int, int, int> counts; // success, fail, timeout
        bool thirdArrives;
    };
    const std::vector<Case> cases = {
        // Refused at its first packet: the link stays and c goes over it.
        {{"--refuse-name", "b.bin"}, {"b:3"}, {"a:2", "c:2"}, {2, 1, 0}, true},
        // Refused mid-body: the link is closed, c is not tried.
        {{"--refuse-body", "2:0x60", "--mtu", "1024"}, {"a:3", "b:3", "c:3"}, {}, {0, 1, 2}, false},
        // Cut mid-file.
        {{"--drop-after", "20000"}, {"a:3", "b:3", "c:3"}, {}, {0, 1, 2}, false},
    };
    for (const Case& c : cases) {
        World world(c.options);
        Pass pass;
        for (const char* name : {"a", "b", "c"}) {
            const std::string path = world.dir / (std::string(name) + ".bin");
            WriteFile(path, Pattern(60000));
            pass.lists.CurrentList.push_back(FileLine(path, 1, name));
        }
        RunPass(world, pass);
        const std::string what = c.options.front();
        EXPECT_EQ(Summary(pass.lists.CurrentList), c.current) << what;
        EXPECT_EQ(Summary(pass.lists.HistoryList), c.history) << what;
        EXPECT_EQ(std::tuple(pass.success, pass.fail, pass.timeout), c.counts) << what;
        EXPECT_EQ(ReadFile(world.inbox + "/c.bin") == Pattern(60000), c.thirdArrives) << what;
        if (c.thirdArrives) {
            EXPECT_TRUE(Called(pass.port, "ShowHint(b  发送失败)"));
            EXPECT_TRUE(world.phone.WaitForLine("disconnected"));
            const auto lines = world.phone.Lines();
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "disconnected"), 1);
        }
    }
}

TEST(BTSend, ARefusedLinkMarksEveryFileTimedOut) {
    World world({});
    Pass pass;
    WriteFile(world.dir / "a.bin", Pattern(10));
    WriteFile(world.dir / "b.bin", Pattern(10));
    pass.lists.CurrentList = {FileLine(world.dir / "a.bin", 1, "a"),
                              FileLine(world.dir / "gone.bin", 2, "gone"),
                              FileLine(world.dir / "b.bin", 2, "b")};
    RunPass(world, pass, "(00:00:00:00:00:01)");
    EXPECT_EQ(Summary(pass.lists.CurrentList), (std::vector<std::string>{"a:3", "b:3"}));
    EXPECT_EQ(Summary(pass.lists.HistoryList), (std::vector<std::string>{"gone:6"}));
    EXPECT_EQ(std::tuple(pass.success, pass.fail, pass.timeout), std::tuple(0, 0, 2));
    EXPECT_TRUE(Called(pass.port, "ShowHint(" + std::string(kTextSendConnectFailed) + ")"));
    EXPECT_TRUE(Called(pass.port, "ShowHint(a发送超时)"));
    EXPECT_TRUE(Called(pass.port, "SetEnabled(btn_devsend,1)"));
}

TEST(BTSend, RecordsChangedDuringAPushAreNeitherLostNorDoubled) {
    World world({"--mtu", "1024"});
    Pass pass;
    for (const char* name : {"a", "b", "c"}) {
        const std::string path = world.dir / (std::string(name) + ".bin");
        WriteFile(path, Pattern(50000));
        pass.lists.CurrentList.push_back(FileLine(path, 1, name));
    }
    const std::string added = FileLine(world.dir / "new.bin", 0, "new");
    WriteFile(world.dir / "late.bin", Pattern(5000));
    // While a is on its way: a is deleted by the user (to the recycle
    // list), a download adds a line at the top, and a finished file joins
    // at the end (it goes in this pass too).
    pass.port.onProgress = [&] {
        std::lock_guard task(tumoli::records::TaskLock());
        auto& current = pass.lists.CurrentList;
        pass.lists.HuishouList.push_back(current.front());
        current.erase(current.begin());
        current.insert(current.begin(), added);
        current.push_back(FileLine(world.dir / "late.bin", 1, "late"));
    };
    RunPass(world, pass);
    EXPECT_EQ(pass.lists.CurrentList, tumoli::records::TextList{added});
    EXPECT_EQ(Summary(pass.lists.HistoryList), (std::vector<std::string>{"b:2", "c:2", "late:2"}));
    EXPECT_EQ(Summary(pass.lists.HuishouList), (std::vector<std::string>{"a:1"}));
    EXPECT_TRUE(ReadFile(world.inbox + "/late.bin") == Pattern(5000));
    EXPECT_EQ(pass.success, 4);
}
