// The second job of the program end to end, as a user does it: the program
// starts on the emulated Bluetooth stacks (a world of three phones, one of
// them our libopenobex phone), 扫 描 finds the phones, a phone is locked,
// 发 送 pushes the to-send files, each record lands in the list it belongs
// to, and the usage report at exit carries the counters.

#include "bluetooth/workers/bluetooth_layer.h"
#include "bluez_peers.h"
#include "gui_pump.h"
#include "platform/file_io.h"
#include "program_fixture.h"
#include "records/file_info.h"
#include "records/file_lists.h"
#include "records/list_file.h"
#include "records/locks.h"
#include "shell/bluetooth_page.h"
#include "shell/data_cable_page.h"
#include "shell/file_lists_pane.h"
#include "shell/phone_panel.h"
#include "shell/phone_transfer.h"
#include "shell/qt_main_window_port.h"
#include "shell/setup_form.h"
#include "support/phone_process.h"
#include "support/record_lines.h"
#include "support/scoped_env.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tumoli;
using namespace tumoli::shell;
using tumoli::gui_test::PumpUntil;
using tumoli::test::PhoneProcess;
using tumoli::test::ReadFile;
using tumoli::test::ScopedEnv;
using tumoli::test::Summary;
using tumoli::test::TempDir;
using tumoli::test::WriteFile;

namespace {

const std::string kN73 = "(00:1A:2B:3C:4D:5E)";
const std::string kK750 = "(00:16:B8:12:34:56)";
constexpr size_t kBigFile = 24u << 20;

std::string Bytes(size_t size, char seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>(seed + i * 7 + (i >> 10));
    return s;
}

// A loopback port nothing listens on: a link there is refused.
uint16_t ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), len);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

struct SendCase {
    const char* name;
    std::vector<std::string> files; // "gone" is missing on disk, "big" is large
    std::vector<std::string> phoneOptions;
    std::string target;
    std::vector<std::string> current, history, huishou;
    std::vector<std::string> arrived; // in the phone's inbox, byte-identical
    const char* counters;             // as the usage report has them
    const char* lastHint;             // the hint bar at the end
    int links;                        // links the phone saw, each ended once
    bool deleteDuringPush = false;
    bool exitDuringPush = false; // "退出" while the first file is on its way
};

void PrintTo(const SendCase& c, std::ostream* os) {
    *os << c.name;
}

class PhoneSendTest : public gui_test::ProgramTest,
                      public ::testing::WithParamInterface<SendCase> {};

} // namespace

TEST_P(PhoneSendTest, ScanLockSendAndReport) {
    const SendCase& c = GetParam();
    TempDir dir;
    const std::string inbox = dir / "inbox";
    std::vector<std::string> options = c.phoneOptions;
    options.insert(options.end(), {"--mtu", "1024", "--inbox", inbox, "tcp:127.0.0.1:0"});
    PhoneProcess phone(TUMOLI_PHONE, options);
    const std::string com = dir / "com";
    ::mkdir(com.c_str(), 0700);
    const std::string world = dir / "world.ini";
    WriteFile(world, "[world]\ninquiry_ms = 20\nsdp_ms = 5\n"
                     "[radio]\nstack = bluesoleil\naddress = (00:11:22:33:44:55)\n"
                     "name = pc\nclass = 0x1C010C\n"
                     "[device]\naddress = " +
                         kN73 +
                         "\nname = 诺基亚 N73\nclass = 0x5A0204\n"
                         "service = 0x1105 9 OBEX Object Push\nlink.9 = tcp:127.0.0.1:" +
                         std::to_string(phone.TcpPort()) + "\n[device]\naddress = " + kK750 +
                         "\nname = 索尼爱立信 K750c\nclass = 0x5A020C\n"
                         "service = 0x1105 6 OBEX Object Push\nlink.6 = tcp:127.0.0.1:" +
                         std::to_string(ClosedPort()) +
                         "\n[device]\naddress = (00:0F:DE:77:88:99)\nname = 联想笔记本\n"
                         "class = 0x3E010C\n");
    ScopedEnv stacks("KEST_STACK_PATH", KEST_TEST_STACK_DIR);
    ScopedEnv worldEnv("KEST_BT_WORLD", world);
    ScopedEnv comEnv("KEST_COM_DIR", com);

    // The to-send list as a previous run left it.
    std::map<std::string, std::string> contents;
    records::TextList lines;
    for (const std::string& name : c.files) {
        const std::string path = dir / (name + ".bin");
        if (name != "gone") {
            contents[name] = Bytes(name == "big" ? kBigFile : 70000 + name.size(), name[0]);
            WriteFile(path, contents[name]);
        }
        records::TFileInfo r;
        r.State = records::fsToSend;
        r.Title = name;
        r.FileName = name + ".bin";
        r.LocalPath = path;
        r.SizeText = "1K";
        lines.push_back(records::FormatFileLine(r));
    }
    ::mkdir((app_ / "ParaFile").c_str(), 0755);
    std::string listFile;
    for (const auto& line : lines)
        listFile += line + "\r\n";
    WriteFile(app_ / "ParaFile/Current.btd", listFile);

    Start();
    auto& layer = *program_->Bluetooth;
    auto* scan = Form().Control<QPushButton>("btn_devScan");
    auto* send = Form().Control<QPushButton>("btn_devsend");
    auto* phones = Form().Control<QListView>("lv_BtDev");
    // The first scan runs by itself at start.
    ASSERT_TRUE(PumpUntil([&] { return layer.ScanWorker().Passes() >= 1 && scan->isEnabled(); }));

    // 扫 描: the buttons go off at once and come back with the phones.
    Click(scan);
    EXPECT_FALSE(scan->isEnabled());
    EXPECT_FALSE(send->isEnabled());
    ASSERT_TRUE(PumpUntil([&] {
        return layer.ScanWorker().Passes() >= 2 && scan->isEnabled() && send->isEnabled();
    }));
    EXPECT_EQ(Form().Control<QPushButton>("btn_Devstatus")->text(), "已连接");
    ASSERT_EQ(phones->model()->rowCount(), 3);

    // Lock the target phone: select its row, then the lock box.
    int row = -1;
    for (int i = 0; i < phones->model()->rowCount(); ++i)
        if (phones->model()->index(i, 0).data().toString().endsWith(
                QString::fromStdString(c.target)))
            row = i;
    ASSERT_GE(row, 0);
    phones->selectionModel()->select(phones->model()->index(row, 0),
                                     QItemSelectionModel::ClearAndSelect);
    auto* lock = Form().Control<QCheckBox>("cb_lockDev");
    ASSERT_TRUE(lock->isEnabled());
    Click(lock);
    ASSERT_TRUE(PumpUntil([&] { return lock->isChecked(); }));
    EXPECT_TRUE(program_->State.Settings.Devlock);
    EXPECT_EQ(lock->text(), "解锁手机");
    // Another row selected: the lock decides.
    phones->selectionModel()->select(phones->model()->index((row + 1) % 3, 0),
                                     QItemSelectionModel::ClearAndSelect);

    Click(send);
    // Off in the click, before the worker runs.
    EXPECT_FALSE(send->isEnabled());
    EXPECT_FALSE(scan->isEnabled());
    auto* bar = Form().Control<QProgressBar>("RzProgressBar1");
    if (c.exitDuringPush) {
        // The push is cut, its record lands in its list before the report
        // counts it and the lists are saved; the next file is not begun.
        ASSERT_TRUE(PumpUntil([&] { return !bar->isHidden() && bar->value() > 0; }, 20000));
        Form().close();
        EXPECT_FALSE(layer.Sending());
        records::TextList current, history;
        ASSERT_EQ(records::LoadListFile(app_ / "ParaFile/Current.btd", current),
                  records::ListLoad::Loaded);
        ASSERT_EQ(records::LoadListFile(app_ / "ParaFile/History.btd", history),
                  records::ListLoad::Loaded);
        EXPECT_EQ(Summary(current), c.current);
        EXPECT_EQ(Summary(history), c.history);
        ASSERT_EQ(reports_.size(), 1u);
        EXPECT_NE(reports_[0].find(c.counters), std::string::npos) << reports_[0];
        EXPECT_FALSE(platform::FileExists(inbox + "/b.bin"));
        return;
    }
    if (c.deleteDuringPush) {
        ASSERT_TRUE(PumpUntil([&] { return !bar->isHidden() && bar->value() > 0; }, 20000));
        ASSERT_TRUE(layer.Sending());
        // A Timer1 tick now wakes no scan, and the buttons stay off.
        const uint64_t passes = layer.ScanWorker().Passes();
        QMetaObject::invokeMethod(Form().NamedTimer(tumoli::port::WindowTimer::AutoScan),
                                  "timeout");
        EXPECT_TRUE(layer.ScanWorker().Idle());
        EXPECT_EQ(layer.ScanWorker().Passes(), passes);
        EXPECT_FALSE(send->isEnabled());
        // A copy to a folder waits for the send: no question, no copy.
        Form().Phone().DataCable().SendToFolder();
        EXPECT_FALSE(Form().Phone().DataCable().Copying());
        // The user deletes the file on its way.
        auto* view = Form().Control<QListView>("lv_currentFileList");
        view->selectionModel()->select(view->model()->index(0, 0),
                                       QItemSelectionModel::ClearAndSelect);
        Form().findChild<QAction*>("act_delfile")->trigger();
    }
    ASSERT_TRUE(PumpUntil([&] { return !layer.Sending() && send->isEnabled(); }, 60000));
    EXPECT_TRUE(scan->isEnabled());
    EXPECT_TRUE(bar->isHidden());
    EXPECT_TRUE(Form().NamedTimer(tumoli::port::WindowTimer::HideHintBar)->isActive());
    EXPECT_EQ(layer.ScanWorker().Passes(), 2u);
    EXPECT_EQ(Form().Control<QLabel>("lb_hint")->text().toStdString(), c.lastHint);

    for (const std::string& name : c.arrived)
        EXPECT_TRUE(ReadFile(inbox + "/" + name + ".bin") == contents[name]) << name;
    if (c.links > 0) {
        EXPECT_TRUE(phone.WaitForLine("disconnected"));
    }
    const auto phoneLines = phone.Lines();
    EXPECT_EQ(std::count(phoneLines.begin(), phoneLines.end(), "disconnected"), c.links);
    {
        std::lock_guard task(records::TaskLock());
        const auto& lists = *program_->State.Lists;
        EXPECT_EQ(Summary(lists.CurrentList), c.current);
        EXPECT_EQ(Summary(lists.HistoryList), c.history);
        EXPECT_EQ(Summary(lists.HuishouList), c.huishou);
    }

    Form().close();
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_NE(reports_[0].find(c.counters), std::string::npos) << reports_[0];
    // The options window's Bluetooth page was never shown.
    EXPECT_NE(reports_[0].find("&bthaddr=&resave1="), std::string::npos) << reports_[0];
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PhoneSendTest,
    ::testing::Values(SendCase{"TwoSentOneMissing",
                               {"a", "gone", "b"},
                               {},
                               kN73,
                               {},
                               {"a:2", "gone:6", "b:2"},
                               {},
                               {"a", "b"},
                               "&bthsucc=2&bthfail=0&bthtout=0",
                               "b 成功,请手机安装",
                               1},
                      // Refused at its first packet: the link stays and c goes over it.
                      SendCase{"PhoneRefusesTheSecond",
                               {"a", "b", "c"},
                               {"--refuse-name", "b.bin"},
                               kN73,
                               {"b:3"},
                               {"a:2", "c:2"},
                               {},
                               {"a", "c"},
                               "&bthsucc=2&bthfail=1&bthtout=0",
                               "c 成功,请手机安装",
                               1},
                      SendCase{"LinkRefused",
                               {"a", "gone", "b"},
                               {},
                               kK750,
                               {"a:3", "b:3"},
                               {"gone:6"},
                               {},
                               {},
                               "&bthsucc=0&bthfail=0&bthtout=2",
                               "b发送超时",
                               0},
                      // Deleted while on its way: it goes to the recycle bin only, and the
                      // next file still moves to the sent list.
                      SendCase{"RecordDeletedDuringItsPush",
                               {"big", "b"},
                               {},
                               kN73,
                               {},
                               {"b:2"},
                               {"big:1"},
                               {"big", "b"},
                               "&bthsucc=2&bthfail=0&bthtout=0",
                               "b 成功,请手机安装",
                               1,
                               true},
                      SendCase{"ExitDuringThePush",
                               {"big", "b"},
                               {},
                               kN73,
                               {"big:3", "b:1"},
                               {},
                               {},
                               {},
                               "&bthsucc=0&bthfail=1&bthtout=0",
                               "",
                               1,
                               false,
                               true}),
    [](const ::testing::TestParamInfo<SendCase>& info) { return std::string(info.param.name); });

namespace {

// The program on the emulated stacks with a radio and no phone.
class RadioProgramTest : public gui_test::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        // The first scan must outlast the rest of the start-up, or the
        // picture is shown and hidden before the window runs its events
        // (a loaded machine under AddressSanitizer takes seconds there).
        WriteFile(world_ / "world.ini", "[world]\ninquiry_ms = 4000\n[radio]\nstack = bluesoleil\n"
                                        "address = (00:11:22:33:44:55)\nname = pc\n"
                                        "class = 0x1C010C\n");
    }
    TempDir world_;
    ScopedEnv stacks_{"KEST_STACK_PATH", KEST_TEST_STACK_DIR};
    ScopedEnv worldEnv_{"KEST_BT_WORLD", world_ / "world.ini"};
};

} // namespace

TEST_F(RadioProgramTest, TheScanPictureTurnsAndTheOptionsDescribeTheRadioForTheReport) {
    Start();
    auto& page = Form().Phone().Bluetooth();
    auto* picture = Form().Control<QLabel>("Image34");
    // Shown while the first scan runs, turning a frame per Timer6 run.
    ASSERT_TRUE(PumpUntil([&] { return !picture->isHidden(); }));
    const int frame = page.ScanFrame();
    ASSERT_TRUE(PumpUntil([&] { return page.ScanFrame() != frame; }));
    EXPECT_GE(page.ScanFrame(), 1);
    EXPECT_LE(page.ScanFrame(), 8);
    EXPECT_FALSE(picture->pixmap().isNull());
    ASSERT_TRUE(PumpUntil([&] { return picture->isHidden(); }));

    // The Bluetooth page of the options window describes the radio; its
    // address goes with the usage report.
    Windows().Setup->ShowPage(app::OptionsPage::ts_setup2);
    const QString text = Windows().Setup->findChild<QPlainTextEdit*>("mmo_btInfo")->toPlainText();
    EXPECT_TRUE(text.startsWith("==== 设备 1 信息 ====\n蓝牙服务器名称:pc\n"
                                "蓝牙服务器蓝牙地址: (00:11:22:33:44:55)\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("蓝牙驱动: BlueSoleil\nServer Name:pc"));
    Form().close();
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_NE(reports_[0].find("&bthaddr=(00:11:22:33:44:55)&resave1="), std::string::npos);
}

TEST_F(RadioProgramTest, SendRefusesWithoutAFileOrAPhoneAndScanIsRefusedWhileScanning) {
    Start();
    auto& layer = *program_->Bluetooth;
    auto* scan = Form().Control<QPushButton>("btn_devScan");
    auto* send = Form().Control<QPushButton>("btn_devsend");
    ASSERT_TRUE(PumpUntil([&] { return layer.ScanWorker().Passes() >= 1 && send->isEnabled(); }));
    Click(send);
    // A radio, a file to send, but no phone selected or locked.
    TempDir dir;
    WriteFile(dir / "a.bin", "a");
    {
        std::lock_guard task(records::TaskLock());
        program_->State.Lists->CurrentList.push_back(tumoli::test::FileLine(dir / "a.bin", 1, "a"));
    }
    Click(send);
    EXPECT_EQ(boxes_,
              (std::vector<std::string>{"当前文件列表无有效文件发送", "请选择需要发送的手机"}));
    EXPECT_TRUE(send->isEnabled());
    EXPECT_FALSE(layer.Sending());

    // A second press of 扫 描 while the scan runs starts nothing more.
    Click(scan);
    EXPECT_FALSE(scan->isEnabled());
    EXPECT_FALSE(layer.ScanIdle());
    EXPECT_FALSE(layer.WakeScan());
    ASSERT_TRUE(PumpUntil([&] { return layer.ScanWorker().Passes() >= 2 && scan->isEnabled(); }));
    EXPECT_EQ(layer.ScanWorker().Passes(), 2u);
}

TEST_F(RadioProgramTest, ABluetoothSendWaitsForACableCopy) {
    Start();
    auto& layer = *program_->Bluetooth;
    auto* send = Form().Control<QPushButton>("btn_devsend");
    ASSERT_TRUE(PumpUntil([&] { return layer.ScanWorker().Passes() >= 1 && send->isEnabled(); }));
    TempDir files, stick;
    WriteFile(files / "a.bin", "new");
    WriteFile(stick / "a.bin", "old");
    {
        std::lock_guard task(records::TaskLock());
        program_->State.Lists->CurrentList.push_back(
            tumoli::test::FileLine(files / "a.bin", 1, "a"));
    }
    auto& cable = Form().Phone().DataCable();
    cable.SetRootPath(QString::fromStdString(stick.Path()).chopped(1));
    ASSERT_TRUE(cable.SelectFolder(QString::fromStdString(stick.Path()).chopped(1)));
    // While the copy asks whether to overwrite, 发 送 is pressed: nothing
    // starts and nothing is asked.
    bool pressed = false;
    Form().Port().AnswerBoxesWith([&](std::string_view text, std::string_view, port::BoxButtons) {
        boxes_.emplace_back(text);
        if (!pressed) {
            pressed = true;
            EXPECT_TRUE(cable.Copying());
            Form().Transfer().Send();
            EXPECT_FALSE(layer.Sending());
        }
        return port::BoxAnswer::Yes;
    });
    cable.SendToFolder();
    ASSERT_TRUE(PumpUntil([&] { return !cable.Copying(); }));
    EXPECT_TRUE(pressed);
    EXPECT_EQ(boxes_, (std::vector<std::string>{"该文件已经存在，是否要覆盖该文件？"}));
    EXPECT_EQ(ReadFile(stick / "a.bin"), "new");
}

// A computer without a usable stack: the emulated stacks with no radio,
// or the program's own BlueZ stacks (no KEST_STACK_PATH) on a system bus
// where no bluetoothd runs. The first scan says "未连接" and turns to the
// data-cable page, once; 发 送 then refuses with "蓝牙设备未连接".
namespace {
enum class NoRadio { EmulatedStacks, BluezNotOnTheBus };
class NoRadioProgramTest : public gui_test::ProgramTest,
                           public ::testing::WithParamInterface<NoRadio> {};
} // namespace

INSTANTIATE_TEST_SUITE_P(Stacks, NoRadioProgramTest,
                         ::testing::Values(NoRadio::EmulatedStacks, NoRadio::BluezNotOnTheBus));

TEST_P(NoRadioProgramTest, TheCablePageComesOnceAndSendRefuses) {
    TempDir world;
    WriteFile(world / "world.ini", "[world]\ninquiry_ms = 20\n");
    const bool bluez = GetParam() == NoRadio::BluezNotOnTheBus;
    test::PrivateSystemBus bus; // nobody else on it
    ScopedEnv stacks("KEST_STACK_PATH", bluez ? nullptr : KEST_TEST_STACK_DIR);
    ScopedEnv system("DBUS_SYSTEM_BUS_ADDRESS", bluez ? bus.Address().c_str() : nullptr);
    ScopedEnv worldEnv("KEST_BT_WORLD", world / "world.ini");
    TempDir dir;
    WriteFile(dir / "a.bin", "a");
    ::mkdir((app_ / "ParaFile").c_str(), 0755);
    WriteFile(app_ / "ParaFile/Current.btd",
              tumoli::test::FileLine(dir / "a.bin", 1, "a") + "\r\n");
    // The stacks the build installs beside the program file (the BlueZ pair).
    const std::string installed =
        std::string(TUMOLI_BINARY).substr(0, std::string(TUMOLI_BINARY).rfind('/') + 1) + "stacks";
    if (bluez) {
        ASSERT_EQ(::symlink(installed.c_str(), (bin_ / "stacks").c_str()), 0);
    }
    Start();
    auto& layer = *program_->Bluetooth;
    auto* send = Form().Control<QPushButton>("btn_devsend");
    ASSERT_TRUE(PumpUntil([&] { return layer.ScanWorker().Passes() >= 1 && send->isEnabled(); }));
    if (bluez) {
        EXPECT_NE(ReadFile("/proc/self/maps").find(installed + "/irprops.so"), std::string::npos);
    }
    EXPECT_EQ(Form().Control<QPushButton>("btn_Devstatus")->text(), "未连接");
    ASSERT_TRUE(
        PumpUntil([&] { return Form().Phone().CurrentPage() == PhonePanel::kDataCablePage; }));
    // Back to the Bluetooth page; another scan without a radio stays there.
    Form().Phone().ShowPage(PhonePanel::kBluetoothPage);
    ASSERT_TRUE(layer.WakeScan());
    ASSERT_TRUE(PumpUntil([&] { return layer.ScanWorker().Passes() >= 2 && send->isEnabled(); }));
    // The pass asks for Timer8 before it turns the buttons back on.
    EXPECT_FALSE(Form().NamedTimer(tumoli::port::WindowTimer::SwitchToCablePage)->isActive());
    EXPECT_EQ(Form().Phone().CurrentPage(), PhonePanel::kBluetoothPage);
    Click(send);
    EXPECT_EQ(boxes_, (std::vector<std::string>{"蓝牙设备未连接"}));
    EXPECT_FALSE(layer.Sending());
}
