#include "bluez_peers.h"
#include "gui_pump.h"
#include "platform/code_page.h"
#include "platform/file_io.h"
#include "platform/safe_copy.h"
#include "records/file_lists.h"
#include "records/list_file.h"
#include "records/locks.h"
#include "shell/data_cable_page.h"
#include "shell/file_button_bar.h"
#include "shell/file_lists_pane.h"
#include "shell/phone_panel.h"
#include "shell/qt_main_window_port.h"
#include "shell/secondary_windows.h"
#include "shell/start_up.h"
#include "shell/tray_menu.h"
#include "shell/window_names.h"
#include "support/record_lines.h"
#include "support/scoped_env.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>

using namespace tumoli;
using namespace tumoli::shell;
using tumoli::gui_test::PumpPosted;
using tumoli::gui_test::PumpUntil;
using tumoli::test::ReadFile;
using tumoli::test::ScriptedServer;
using tumoli::test::TempDir;
using tumoli::test::WriteFile;

namespace {

std::string Line(int state, const std::string& title) {
    records::TFileInfo r;
    r.State = state;
    r.Title = title;
    r.FileName = title + ".mp3";
    r.LocalPath = "/d/" + title + ".mp3";
    r.SizeText = "1K";
    r.Checked = true;
    return records::FormatFileLine(r);
}

// A fresh program on its own AppDir and user folders.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
        records::ProcessLists() = records::FileLists();
    }
    std::unique_ptr<Program> Start(std::vector<std::string> args = {}) {
        auto p = StartProgram(app_.Path(), args, "/opt/tumoli/tumoli", nullptr);
        p->Form->SendReport = [this](const std::string& url) {
            reports_.push_back(url);
            return 1;
        };
        // The desktop here has a tray; a box would wait for a user.
        p->Form->Tray().OverrideAvailable(true);
        p->Form->Port().AnswerBoxesWith(
            [this](std::string_view text, std::string_view, port::BoxButtons) {
                boxes_.emplace_back(text);
                return port::BoxAnswer::No;
            });
        return p;
    }
    QString Caption(Program& p, const char* button) {
        return p.Form->Control<QPushButton>(button)->text();
    }
    TempDir app_, home_;
    std::vector<std::string> reports_;
    std::vector<std::string> boxes_;
};

} // namespace

TEST_F(ShellTest, FirstStartOnAnEmptyAppDir) {
    auto p = Start();
    for (const char* f : {"Ads", "downloads", "TmpFile", "ParaFile", "gameIcons"})
        EXPECT_TRUE(platform::DirectoryExists(app_ / f)) << f;
    EXPECT_FALSE(p->Loaded.ConfigFound);
    // Start with the session: the Run value and an autostart entry.
    EXPECT_NE(ReadFile(home_ / "config/tumoli/registry.ini")
                  .find("@Tumoli=\"" + app_.Path() + "keststart.exe\""),
              std::string::npos);
    EXPECT_NE(
        ReadFile(home_ / "config/autostart/tumoli.desktop").find("Exec=\"/opt/tumoli/tumoli\""),
        std::string::npos);
    EXPECT_EQ(Caption(*p, "btn_current"), "待发送  :: (0)");
    EXPECT_EQ(Caption(*p, "btn_history"), "已发送  :: (0)");
    EXPECT_EQ(Caption(*p, "btn_huishou"), "回收站  :: (0)");
    EXPECT_EQ(p->Form->Lists().OpenList(), 1);
    EXPECT_TRUE(p->Form->NamedTimer(tumoli::port::WindowTimer::ProbeDrives)->isActive());
    EXPECT_TRUE(p->Form->Control<QPushButton>("btn_bluetooth")->isChecked());
    // The secondary windows exist once, in their order, hidden.
    const auto& windows = p->SecondaryWindows.InOrder;
    ASSERT_EQ(windows.size(), 6u);
    EXPECT_EQ(windows[0]->objectName(), "newWeb");
    EXPECT_EQ(windows[1]->objectName(), "newDown");
    EXPECT_EQ(windows[5]->objectName(), "FormFileInfo");
    EXPECT_FALSE(windows[1]->isVisible());
}

// The program loads the stacks installed beside its own file, whatever
// AppDir is, and hands them the user's DefaultAgent setting: over BlueZ (a
// mock bluetoothd on a private bus) its PIN agent is BlueZ's default one.
// The names the logic reaches the window by are the window's own: each
// control and timer of the table is there, once.
TEST_F(ShellTest, EveryNamedControlAndTimerIsInTheWindow) {
    auto p = Start();
    for (const ControlName& entry : kControlNames)
        EXPECT_EQ(p->Form->findChildren<QWidget*>(entry.Name).size(), 1) << entry.Name;
    for (const TimerName& entry : kTimerNames)
        EXPECT_EQ(p->Form->findChildren<QTimer*>(entry.Name, Qt::FindDirectChildrenOnly).size(), 1)
            << entry.Name;
}

// A control or timer the window does not have (or not of the kind the call
// needs) is logged and thrown, never dropped.
TEST_F(ShellTest, ThePortFailsLoudlyOnANameTheWindowLacks) {
    auto p = Start();
    QtMainWindowPort& port = p->Form->Port();
    static std::vector<std::string> logged;
    struct Catch {
        QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext&, const QString& text) {
                if (type == QtCriticalMsg) logged.push_back(text.toStdString());
            });
        ~Catch() { qInstallMessageHandler(previous); }
    } catchLog;
    using port::WindowControl;
    using port::WindowTimer;
    struct Case {
        const char* what;
        QObject* hidden; // renamed for the call: the window lacks its name
        std::function<void()> call;
        std::string message;
    };
    const Case cases[] = {
        {"caption", p->Form->findChild<QWidget*>("btn_Devstatus"),
         [&] { port.SetCaption(WindowControl::RadioStatus, "已连接"); },
         "the main window has no control \"btn_Devstatus\""},
        {"visible", p->Form->findChild<QWidget*>("Image34"),
         [&] { port.SetVisible(WindowControl::ScanPicture, true); },
         "the main window has no control \"Image34\""},
        {"enabled", p->Form->findChild<QWidget*>("btn_devsend"),
         [&] { port.SetEnabled(WindowControl::SendButton, true); },
         "the main window has no control \"btn_devsend\""},
        {"timer", p->Form->findChild<QTimer*>("Timer8"),
         [&] { port.EnableTimer(WindowTimer::SwitchToCablePage, true); },
         "the main window has no timer \"Timer8\""},
        {"timer with interval", p->Form->findChild<QTimer*>("Timer12"),
         [&] { port.SetTimer(WindowTimer::HideHintBar, 1000, true); },
         "the main window has no timer \"Timer12\""},
        {"position of a button", nullptr, [&] { port.SetPosition(WindowControl::ScanButton, 5); },
         "the main window's control \"btn_devScan\" is not a progress bar"},
        {"check mark of a label", nullptr,
         [&] { port.SetChecked(WindowControl::LockedPhoneKey, true); },
         "the main window's control \"lb_lockDev\" is not a button"},
    };
    for (const Case& c : cases) {
        logged.clear();
        const QString name = c.hidden ? c.hidden->objectName() : QString();
        if (c.hidden) c.hidden->setObjectName(name + "_gone");
        std::string thrown = "(nothing)";
        try {
            c.call();
        } catch (const std::logic_error& e) {
            thrown = e.what();
        }
        if (c.hidden) c.hidden->setObjectName(name);
        EXPECT_NE(thrown.find(c.message), std::string::npos) << c.what << ": " << thrown;
        ASSERT_EQ(logged.size(), 1u) << c.what;
        EXPECT_NE(logged.front().find(c.message), std::string::npos) << c.what;
    }
    // With every name back, the same calls go through.
    EXPECT_NO_THROW(port.SetVisible(WindowControl::ScanPicture, false));
    EXPECT_NO_THROW(port.EnableTimer(WindowTimer::SwitchToCablePage, false));
}

// From a worker thread the call is queued: there is no caller to throw to,
// and the program ends there, naming what the window lacks.
TEST_F(ShellTest, AQueuedCallNamingWhatTheWindowLacksEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto p = Start();
            p->Form->findChild<QWidget*>("Image34")->setObjectName("Image34_gone");
            std::thread worker(
                [&] { p->Form->Port().SetVisible(port::WindowControl::ScanPicture, true); });
            worker.join();
            for (int i = 0; i < 200; ++i)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        },
        "the main window has no control \"Image34\"");
}

TEST_F(ShellTest, TheStacksBesideTheProgramGetTheDefaultAgentSetting) {
    test::PrivateSystemBus bus;
    test::MockBluetoothd bluetoothd(bus);
    ASSERT_TRUE(bluetoothd.Running());
    ASSERT_FALSE(bluetoothd.AddAdapter("hci0", "pc").empty());
    ASSERT_EQ(::mkdir((app_ / "ParaFile").c_str(), 0700), 0);
    WriteFile(app_ / "ParaFile/Config.ini", "[Bluetooth]\r\nDefaultAgent=1\r\n");
    const test::ScopedEnv stacks("KEST_STACK_PATH", nullptr);
    const test::ScopedEnv system("DBUS_SYSTEM_BUS_ADDRESS", bus.Address());
    const test::ScopedEnv inquiry("KEST_BLUEZ_INQUIRY_MS", "100");
    {
        auto p = StartProgram(app_.Path(), {}, TUMOLI_BINARY, nullptr);
        p->Form->Tray().OverrideAvailable(true);
        p->Form->Port().AnswerBoxesWith([](std::string_view, std::string_view, port::BoxButtons) {
            return port::BoxAnswer::No;
        });
        // The agent registers on its own loop: wait for it to be made the default.
        std::vector<test::MockBluetoothd::Agent> agents;
        EXPECT_TRUE(gui_test::PumpUntil(
            [&] {
                agents = bluetoothd.Agents();
                return agents.size() == 1 && agents[0].IsDefault;
            },
            10000));
        ASSERT_EQ(agents.size(), 1u);
        EXPECT_TRUE(agents[0].IsDefault);
    }
    EXPECT_TRUE(bluetoothd.Agents().empty());
}

TEST_F(ShellTest, SavedListsBecomeRowsDamagedLinesToo) {
    platform::ForceDirectories(app_ / "ParaFile");
    WriteFile(app_ / "ParaFile/Current.btd",
              platform::Utf8ToGbk(Line(1, "青花瓷") + "\r\n" + "0\tbroken\r\n" + Line(0, "song") +
                                  "\r\n"));
    WriteFile(app_ / "ParaFile/History.btd", Line(2, "sent") + "\r\n");
    WriteFile(app_ / "ParaFile/Config.ini",
              "[Bluetooth]\r\nDevlock=1\r\nDevlockAddress=(00:1A:2B:3C:4D:5E)\r\n");
    auto p = Start();
    EXPECT_TRUE(p->Loaded.ConfigFound);
    auto& current = p->Form->Lists().Model(port::FileView::Current);
    ASSERT_EQ(current.rowCount(), 3);
    EXPECT_EQ(current.data(current.index(0), Qt::DisplayRole).toString(), "青花瓷\r\n1K    待发送");
    EXPECT_EQ(current.data(current.index(1), Qt::DisplayRole).toString(),
              "0 broken\r\n    记录损坏");
    // No task runs for a download after a start: it shows as failed.
    EXPECT_EQ(current.data(current.index(2), Qt::DisplayRole).toString(), "song\r\n1K    下载失败");
    EXPECT_EQ(Caption(*p, "btn_current"), "待发送  :: (3)");
    EXPECT_EQ(Caption(*p, "btn_history"), "已发送  :: (1)");
    // The lock of Config.ini is applied.
    EXPECT_TRUE(p->Form->Control<QCheckBox>("cb_lockDev")->isChecked());
    EXPECT_EQ(p->Form->Control<QCheckBox>("cb_lockDev")->text(), "解锁手机");
    EXPECT_EQ(p->Form->Control<QLabel>("lb_lockDev")->text(), "(00:1A:2B:3C:4D:5E)");
}

// Row i shows line i, a damaged line before them included: a download's
// progress lands on its own row, a removed line takes its own row away, and
// the damaged row offers nothing but deleting it.
TEST_F(ShellTest, ADamagedLineKeepsRowsAndLinesInStep) {
    auto p = Start();
    const std::string damaged = "0\tbroken", song = Line(0, "song"), kept = Line(1, "kept");
    {
        std::lock_guard task(records::TaskLock());
        records::ProcessLists().CurrentList = {damaged, song, kept};
    }
    port::MainWindowPort& port = p->Form->Port();
    port.RefreshCurrentView();
    std::thread worker([&] {
        std::lock_guard task(records::TaskLock());
        port.UpdateCurrentRow(1, "57%");
    });
    worker.join();
    ASSERT_TRUE(PumpPosted(p->Form.get()));
    auto& current = p->Form->Lists().Model(port::FileView::Current);
    const auto rows = [&] {
        QStringList r;
        for (int i = 0; i < current.rowCount(); ++i)
            r << current.data(current.index(i), Qt::DisplayRole).toString();
        return r;
    };
    EXPECT_EQ(rows(), (QStringList{"0 broken\r\n    记录损坏", "song\r\n1K  下载 57%",
                                   "kept\r\n1K    待发送"}));
    {
        std::lock_guard task(records::TaskLock());
        records::ProcessLists().RemoveCurrentLine(kept, port);
    }
    EXPECT_EQ(rows(), (QStringList{"0 broken\r\n    记录损坏", "song\r\n1K  下载 57%"}));

    auto* view = p->Form->Control<QListView>("lv_currentFileList");
    view->setCurrentIndex(current.index(0));
    for (const char* name :
         {"act_openInfo", "Act_openfile", "act_redownload", "Act_openprop", "Act_openfolder"})
        EXPECT_FALSE(p->Form->findChild<QAction*>(name)->isEnabled()) << name;
    QAction* del = p->Form->findChild<QAction*>("act_delfile");
    ASSERT_TRUE(del->isEnabled());
    del->trigger();
    EXPECT_EQ(records::ProcessLists().CurrentList, (records::TextList{song}));
    EXPECT_EQ(records::ProcessLists().HuishouList, (records::TextList{damaged}));
    EXPECT_EQ(rows(), (QStringList{"song\r\n1K    下载"}));
}

TEST_F(ShellTest, PortCallsFromAWorkerReachTheViewsInOrder) {
    auto p = Start();
    {
        std::lock_guard task(records::TaskLock());
        records::ProcessLists().CurrentList = {Line(0, "a"), Line(0, "b")};
    }
    port::MainWindowPort& port = p->Form->Port();
    std::thread worker([&] {
        std::lock_guard task(records::TaskLock());
        port.RefreshCurrentView();
        port.UpdateCurrentRow(1, "45%");
        port.UpdateCurrentRow(7, "99%"); // beyond the rows: nothing
    });
    worker.join();
    ASSERT_TRUE(PumpPosted(p->Form.get())); // every call the worker queued has run
    auto& current = p->Form->Lists().Model(port::FileView::Current);
    ASSERT_EQ(current.rowCount(), 2);
    EXPECT_EQ(current.data(current.index(0), Qt::DisplayRole).toString(), "a\r\n1K    下载");
    EXPECT_EQ(current.data(current.index(1), Qt::DisplayRole).toString(), "b\r\n1K  下载 45%");
    EXPECT_EQ(Caption(*p, "btn_current"), "待发送  :: (2)");
    {
        std::lock_guard task(records::TaskLock());
        records::ProcessLists().RemoveCurrentLine(Line(0, "A"), port);
    }
    EXPECT_EQ(current.rowCount(), 1);
    EXPECT_EQ(Caption(*p, "btn_current"), "待发送  :: (1)");
    records::ProcessLists().ClearCurrentList(port);
    EXPECT_EQ(current.rowCount(), 0);
    EXPECT_EQ(Caption(*p, "btn_current"), "待发送  ::");
    EXPECT_EQ(records::ProcessLists().HuishouList.size(), 1u);
}

// Tasks add their rows one by one: each row shows the line that was the last
// one when it was asked for, and the view keeps the user's selection.
TEST_F(ShellTest, NewTaskRowsAreAppendedNotRebuilt) {
    auto p = Start();
    auto& current = p->Form->Lists().Model(port::FileView::Current);
    auto* view = p->Form->findChild<QListView*>("lv_currentFileList");
    {
        std::lock_guard task(records::TaskLock());
        records::ProcessLists().CurrentList = {Line(1, "kept")};
    }
    p->Form->Port().RefreshCurrentView();
    view->selectionModel()->select(current.index(0), QItemSelectionModel::Select);
    int resets = 0;
    QObject::connect(&current, &QAbstractItemModel::modelReset, [&] { ++resets; });
    port::MainWindowPort& port = p->Form->Port();
    std::thread worker([&] {
        for (const char* title : {"first", "second"}) {
            std::lock_guard task(records::TaskLock());
            records::ProcessLists().CurrentList.push_back(Line(0, title));
            port.AppendCurrentRow();
        }
    });
    worker.join();
    ASSERT_TRUE(PumpPosted(p->Form.get()));
    ASSERT_EQ(current.rowCount(), 3);
    EXPECT_EQ(current.data(current.index(1), Qt::DisplayRole).toString(), "first\r\n1K    下载");
    EXPECT_EQ(current.data(current.index(2), Qt::DisplayRole).toString(), "second\r\n1K    下载");
    EXPECT_EQ(resets, 0);
    EXPECT_TRUE(view->selectionModel()->isSelected(current.index(0)));
    EXPECT_EQ(Caption(*p, "btn_current"), "待发送  :: (3)");
}

// A worker's change is queued for the GUI thread; a rebuild there (Timer13,
// an action) may run first and show it already. Whatever the order, row i
// shows line i, as a fresh rebuild would.
TEST_F(ShellTest, RowsFollowTheListWhenARebuildOvertakesAWorkersChange) {
    using records::TextList;
    struct Case {
        const char* name;
        std::function<void(port::MainWindowPort&, TextList&)> worker;
        std::function<void(TextList&)> gui; // then the GUI thread rebuilds
    };
    const Case cases[] = {
        {"append",
         [](port::MainWindowPort& port, TextList& list) {
             list.push_back(Line(0, "task"));
             port.AppendCurrentRow();
         },
         [](TextList&) {}},
        {"delete",
         [](port::MainWindowPort& port, TextList& list) {
             list.erase(list.begin());
             port.DeleteCurrentRow(0);
         },
         [](TextList&) {}},
        {"progress of a line that moved",
         [](port::MainWindowPort& port, TextList&) { port.UpdateCurrentRow(0, "50%"); },
         [](TextList& list) { list.erase(list.begin()); }},
    };
    auto p = Start();
    auto& current = p->Form->Lists().Model(port::FileView::Current);
    port::MainWindowPort& port = p->Form->Port();
    for (const Case& c : cases) {
        TextList& list = records::ProcessLists().CurrentList;
        {
            std::lock_guard task(records::TaskLock());
            list = {Line(0, "first"), Line(0, "second"), Line(1, "kept")};
        }
        port.RefreshCurrentView();
        std::thread worker([&] {
            std::lock_guard task(records::TaskLock());
            c.worker(port, list);
        });
        worker.join();
        {
            std::lock_guard task(records::TaskLock());
            c.gui(list);
        }
        p->Form->Lists().RefreshView(port::FileView::Current);
        ASSERT_TRUE(PumpPosted(p->Form.get()));

        FileListModel fresh(port::FileView::Current);
        fresh.Rebuild(list);
        ASSERT_EQ(current.rowCount(), fresh.rowCount()) << c.name;
        for (int i = 0; i < fresh.rowCount(); ++i)
            EXPECT_EQ(current.data(current.index(i), Qt::DisplayRole),
                      fresh.data(fresh.index(i), Qt::DisplayRole))
                << c.name << " row " << i;
    }
}

// The bar over the lists: five picture buttons in their order with their
// hints, each running its list action and enabled exactly when it is, the
// open list's selection deciding.
TEST_F(ShellTest, TheButtonBarOverTheListsRunsTheListActions) {
    platform::ForceDirectories(app_ / "ParaFile");
    WriteFile(app_ / "ParaFile/Current.btd", Line(1, "a") + "\r\n" + Line(1, "b") + "\r\n");
    auto p = Start();
    TKestForm& form = *p->Form;
    form.showNormal();
    ASSERT_TRUE(PumpUntil([&] { return form.isVisible(); }));
    auto* bar = form.findChild<QWidget*>("Panel25");
    ASSERT_NE(bar, nullptr);
    const QWidget* header = form.Control<QPushButton>("btn_current");
    EXPECT_LE(bar->mapTo(&form, QPoint(0, bar->height())).y(), header->mapTo(&form, QPoint()).y());

    struct Button {
        const char* name;
        const char* hint;
        const char* action;
    };
    const Button expected[] = {{"RzBmpButton3", "新建任务", "act_newdown"},
                               {"RzBmpButton4", "删除文件", "act_delfile"},
                               {"RzBmpButton5", "在电脑上试玩", "Act_openfile"},
                               {"RzBmpButton7", "文件属性", "Act_openprop"},
                               {"RzBmpButton6", "打开文件所在目录", "Act_openfolder"}};
    QList<QToolButton*> buttons = bar->findChildren<QToolButton*>();
    std::sort(buttons.begin(), buttons.end(),
              [](const QWidget* a, const QWidget* b) { return a->x() < b->x(); });
    ASSERT_EQ(buttons.size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(buttons[i]->objectName(), expected[i].name);
        EXPECT_EQ(buttons[i]->toolTip(), expected[i].hint);
    }
    const auto button = [&](const char* name) { return bar->findChild<QToolButton*>(name); };
    const auto enabledNow = [&] {
        std::vector<bool> states;
        for (const Button& b : expected) {
            const bool on = button(b.name)->isEnabled();
            EXPECT_EQ(on, form.findChild<QAction*>(b.action)->isEnabled()) << b.name;
            states.push_back(on);
        }
        return states;
    };
    // Nothing selected: only a new task.
    EXPECT_EQ(enabledNow(), (std::vector<bool>{true, false, false, false, false}));
    auto* view = form.Control<QListView>("lv_currentFileList");
    view->setCurrentIndex(view->model()->index(1, 0));
    EXPECT_EQ(enabledNow(), std::vector<bool>(5, true));

    // 删除文件 takes the selected row to the recycle bin; then nothing is
    // selected and the bar says so.
    button("RzBmpButton4")->click();
    EXPECT_EQ(records::ProcessLists().CurrentList, (records::TextList{Line(1, "a")}));
    EXPECT_EQ(records::ProcessLists().HuishouList, (records::TextList{Line(1, "b")}));
    EXPECT_EQ(enabledNow(), (std::vector<bool>{true, false, false, false, false}));
    // 文件属性 shows the row's properties, 新建任务 the new-task dialog.
    view->setCurrentIndex(view->model()->index(0, 0));
    button("RzBmpButton7")->click();
    EXPECT_TRUE(PumpUntil([&] { return p->SecondaryWindows.FileInfo->isVisible(); }, 2000));
    p->SecondaryWindows.FileInfo->hide();
    button("RzBmpButton3")->click();
    EXPECT_TRUE(PumpUntil([&] { return p->SecondaryWindows.NewDown->isVisible(); }, 2000));
}

TEST_F(ShellTest, ResizeSnapsBackAndTheAccordionFollows) {
    auto p = Start();
    TKestForm& form = *p->Form;
    FileListsPane& lists = form.Lists();
    form.showNormal();
    form.resize(800, 500);
    EXPECT_GE(form.width(), 900);
    EXPECT_GE(form.height(), 600);
    form.resize(1200, 900);
    auto* dev = form.findChild<QWidget*>("pnl_dev");
    auto* body = form.findChild<QWidget*>("Panel12");
    EXPECT_TRUE(PumpUntil([&] { return dev->height() == form.height() / 3; }));
    EXPECT_EQ(dev->height(), form.height() / 3);
    // The three views' heights, and what they should be with `list` open.
    const auto heights = [&] {
        std::vector<int> h;
        for (const char* name : {"lv_currentFileList", "lv_historyFileList", "lv_huishouFilelist"})
            h.push_back(form.findChild<QListView*>(name)->height());
        return h;
    };
    const auto expected = [&](int list, int hint) {
        std::vector<int> h(3, 0);
        h[static_cast<size_t>(list - 1)] =
            body->height() - dev->height() - 80 - FileButtonBar::kHeight - hint;
        return h;
    };
    // Each wait ends when the layouts have caught up; the check after it
    // says what they reached if they never did.
    for (int list = 1; list <= 3; ++list) {
        lists.SetOpenList(list);
        PumpUntil([&] { return heights() == expected(list, 0); }, 2000);
        EXPECT_EQ(heights(), expected(list, 0)) << "list " << list;
    }
    EXPECT_EQ(lists.OpenList(), 3);
    // The hint bar takes its 20 pixels from the open list.
    lists.SetOpenList(1);
    lists.ShowHintBar("欢迎使用Tumoli，享受手机之趣");
    PumpUntil([&] { return heights() == expected(1, 20); }, 2000);
    EXPECT_EQ(heights(), expected(1, 20));
}

// A hint that arrives while the window is in the tray takes its room all the
// same, so the lists fit when the window comes back.
TEST_F(ShellTest, AHintShownInTheTrayStillTakesItsRoom) {
    auto p = Start();
    TKestForm& form = *p->Form;
    form.showNormal();
    form.resize(1200, 900);
    auto* current = form.findChild<QListView*>("lv_currentFileList");
    auto* dev = form.findChild<QWidget*>("pnl_dev");
    auto* body = form.findChild<QWidget*>("Panel12");
    const auto full = [&] { return body->height() - dev->height() - 80 - FileButtonBar::kHeight; };
    PumpUntil([&] { return current->height() == full(); }, 2000);
    ASSERT_EQ(current->height(), full());
    form.MinimizeToTray();
    form.Lists().ShowHintBar("发送完毕");
    form.RestoreFromTray();
    PumpUntil([&] { return current->height() == full() - 20; }, 2000);
    EXPECT_EQ(current->height(), full() - 20);
}

TEST_F(ShellTest, TheRecycleBinShowsTheResourcePageAndOtherPagesTheToSendList) {
    auto p = Start();
    TKestForm& form = *p->Form;
    form.Lists().SetOpenList(3);
    EXPECT_EQ(form.Phone().CurrentPage(), PhonePanel::kResourcePage);
    EXPECT_TRUE(form.Control<QPushButton>("btn_resource")->isChecked());
    form.Control<QPushButton>("btn_dataline")->click();
    EXPECT_EQ(form.Lists().OpenList(), 1);
    form.Lists().SetOpenList(2); // the sent list leaves the page alone
    EXPECT_EQ(form.Phone().CurrentPage(), PhonePanel::kDataCablePage);
    form.Control<QPushButton>("btn_resource")->click(); // and the resource page the list
    EXPECT_EQ(form.Lists().OpenList(), 2);
    form.Control<QPushButton>("btn_bluetooth")->click();
    EXPECT_EQ(form.Lists().OpenList(), 1);
}

TEST_F(ShellTest, TheTitleBarWorksTheWindowAndTheMenu) {
    auto p = Start();
    TKestForm& form = *p->Form;
    form.showNormal();
    form.Control<QPushButton>("btn_max")->click();
    EXPECT_TRUE(PumpUntil([&] { return form.isMaximized(); }, 2000));
    form.Control<QPushButton>("btn_max")->click();
    EXPECT_TRUE(PumpUntil([&] { return !form.isMaximized(); }, 2000));
    auto* menu = form.findChild<QMenu*>("PopupMenu1");
    form.Control<QPushButton>("btn_menu")->click();
    EXPECT_TRUE(PumpUntil([&] { return menu->isVisible(); }, 2000));
    menu->hide();
    // "打开/隐藏" hides a shown window and shows a hidden one.
    QAction* showHide = menu->findChild<QAction*>("act_min");
    showHide->trigger();
    EXPECT_TRUE(form.InTray());
    showHide->trigger();
    EXPECT_FALSE(form.InTray());
    EXPECT_TRUE(form.isVisible());
}

TEST_F(ShellTest, MinimiseGoesToTheTrayAndAClickRestores) {
    auto p = Start();
    TKestForm& form = *p->Form;
    form.show();
    EXPECT_TRUE(PumpUntil([&] { return form.windowHandle() && form.windowHandle()->isExposed(); }));
    form.Control<QPushButton>("btn_min")->click();
    EXPECT_TRUE(form.InTray());
    EXPECT_FALSE(form.isVisible());
    form.RestoreFromTray();
    EXPECT_TRUE(form.isVisible());
    // btn_exit only minimises too.
    form.Control<QPushButton>("btn_exit")->click();
    EXPECT_TRUE(form.InTray());
    // A link arriving while in the tray brings the window back 100 ms later.
    form.ReceiveLink("kestdown:bnone");
    EXPECT_EQ(p->State.PendingLinks.Size(), 1u);
    EXPECT_TRUE(PumpUntil([&] { return !form.InTray(); }, 2000));
    EXPECT_FALSE(form.InTray());
    EXPECT_TRUE(form.isVisible());
}

TEST_F(ShellTest, TheMenuHoldsItsEntriesInOrder) {
    auto p = Start();
    auto* menu = p->Form->findChild<QMenu*>("PopupMenu1");
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction* a : menu->actions())
        if (a->isVisible()) texts << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(texts, (QStringList{"打开/隐藏", "选项设置", "安装万能驱动", "-", "帮助..",
                                  "给我们提建议", "关于我们", "-", "退出"}));
}

TEST_F(ShellTest, ShutdownReportsThenSavesEverything) {
    auto p = Start({"1", "2"}); // two arguments: no update check
    EXPECT_FALSE(p->State.CheckForUpdate);
    p->State.Counters.BtSuccessCount = 1;
    p->State.Counters.BtFailCount = 2;
    {
        std::lock_guard task(records::TaskLock());
        records::ProcessLists().CurrentList = {Line(1, "keep")};
    }
    p->Form->close();
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0],
              "http://127.0.0.1:9/Core.php?control=KestDown&action=feedback&usbsucc=0&usbfail=0"
              "&bthsucc=1&bthfail=2&bthtout=0&usetime=0&bthaddr=&resave1=&resave2=");
    EXPECT_EQ(ReadFile(app_ / "ParaFile/Current.btd"), Line(1, "keep") + "\r\n");
    EXPECT_NE(ReadFile(app_ / "ParaFile/Config.ini").find("[General]\r\nAutoUpdate=0\r\n"),
              std::string::npos);
    EXPECT_FALSE(p->Form->isVisible());
}

// "退出" while a file is being copied to a drive: the exit waits for it, or
// cuts it short once the wait is over (leaving nothing at the target), and
// records its result before the report counts it and the lists are saved.
// No further file is begun and nothing more is asked.
TEST_F(ShellTest, ExitWaitsForTheFileBeingCopied) {
    struct Case {
        const char* name;
        bool finishes; // within the exit's wait
        const char* counters;
        std::vector<std::string> current, history;
    };
    const Case cases[] = {
        {"finishes", true, "usbsucc=1&usbfail=0", {"next:1"}, {"big:2"}},
        {"cut short", false, "usbsucc=0&usbfail=1", {"big:3", "next:1"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reports_.clear();
        TempDir files, stick;
        WriteFile(files / "big.bin", std::string(1 << 20, 'b'));
        WriteFile(files / "next.bin", "n");
        WriteFile(stick / "next.bin", "old"); // would ask before overwriting
        auto p = Start();
        TKestForm& form = *p->Form;
        {
            std::lock_guard task(records::TaskLock());
            records::ProcessLists().CurrentList = {test::FileLine(files / "big.bin", 1, "big"),
                                                   test::FileLine(files / "next.bin", 1, "next")};
            records::ProcessLists().HistoryList.clear();
        }
        form.show();
        ASSERT_TRUE(PumpUntil([&] { return form.isVisible(); }));
        // The copy moves a block at a time, and not on before the program has
        // begun to end (its window hides); cut short, it waits for that.
        std::atomic<bool> ending{false}, started{false};
        struct HideWatch : QObject {
            std::atomic<bool>& hidden;
            explicit HideWatch(std::atomic<bool>& h) : hidden(h) {}
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Hide) hidden = true;
                return false;
            }
        } watch(ending);
        form.installEventFilter(&watch);
        auto& cable = form.Phone().DataCable();
        cable.ExitWait = std::chrono::milliseconds(c.finishes ? 10000 : 200);
        cable.CopyFile = [&, finishes = c.finishes](const app::CableCopy::Job& job, bool overwrite,
                                                    const std::function<void(uint64_t, uint64_t)>&,
                                                    platform::CopyStop* stop) {
            started = true;
            const auto slowly = [&](uint64_t, uint64_t) {
                for (int i = 0; i < 4000 && !(finishes ? ending.load() : stop->Stopped()); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            };
            return app::CableCopy::Copy(job, overwrite, slowly, stop);
        };
        cable.SetRootPath(QString::fromStdString(stick.Path()).chopped(1));
        ASSERT_TRUE(cable.SelectFolder(QString::fromStdString(stick.Path()).chopped(1)));
        cable.SendToFolder();
        ASSERT_TRUE(PumpUntil([&] { return started.load(); }));

        form.close();
        form.removeEventFilter(&watch);
        ASSERT_EQ(reports_.size(), 1u);
        EXPECT_NE(reports_[0].find(c.counters), std::string::npos) << reports_[0];
        records::TextList saved, sent;
        ASSERT_EQ(records::LoadListFile(app_ / "ParaFile/Current.btd", saved),
                  records::ListLoad::Loaded);
        ASSERT_EQ(records::LoadListFile(app_ / "ParaFile/History.btd", sent),
                  records::ListLoad::Loaded);
        EXPECT_EQ(test::Summary(saved), c.current);
        EXPECT_EQ(test::Summary(sent), c.history);
        if (c.finishes)
            EXPECT_EQ(ReadFile(stick / "big.bin"), std::string(1 << 20, 'b'));
        else
            EXPECT_FALSE(platform::EntryExists(stick / "big.bin"));
        // Only next.bin: no temporary file, and next was neither asked about
        // nor copied.
        EXPECT_EQ(ReadFile(stick / "next.bin"), "old");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(stick.Path()),
                                std::filesystem::directory_iterator()),
                  c.finishes ? 2 : 1);
        EXPECT_TRUE(boxes_.empty());
        EXPECT_FALSE(cable.Copying());
        PumpPosted(&form);
        EXPECT_TRUE(boxes_.empty());
    }
}

// "退出" while a write to the stick hangs (a stick gone bad): the exit gives
// up on the copy after its wait and records it as failed. From then on the
// stick must agree with that record whenever the program ends: no temporary
// file while the write still hangs, and no file put in place after.
TEST_F(ShellTest, AnExitGivingUpOnAHungCopyLeavesNothingOnTheStick) {
    TempDir files, stick;
    WriteFile(files / "big.bin", std::string(1 << 20, 'b'));
    auto p = Start();
    TKestForm& form = *p->Form;
    {
        std::lock_guard task(records::TaskLock());
        records::ProcessLists().CurrentList = {test::FileLine(files / "big.bin", 1, "big")};
        records::ProcessLists().HistoryList.clear();
    }
    form.show();
    ASSERT_TRUE(PumpUntil([&] { return form.isVisible(); }));
    auto& cable = form.Phone().DataCable();
    cable.ExitWait = std::chrono::milliseconds(100);
    platform::WaitableEvent unstuck(true);
    std::atomic<bool> stuck{false}, returned{false};
    cable.CopyFile = [&](const app::CableCopy::Job& job, bool overwrite,
                         const std::function<void(uint64_t, uint64_t)>&, platform::CopyStop* stop) {
        // The first block's write never ends until the test says so.
        const auto hangs = [&](uint64_t, uint64_t) {
            stuck = true;
            unstuck.Wait(30000);
        };
        const auto result = app::CableCopy::Copy(job, overwrite, hangs, stop);
        returned = true;
        return result;
    };
    const auto entries = [&] {
        return std::distance(std::filesystem::directory_iterator(stick.Path()),
                             std::filesystem::directory_iterator());
    };
    cable.SetRootPath(QString::fromStdString(stick.Path()).chopped(1));
    ASSERT_TRUE(cable.SelectFolder(QString::fromStdString(stick.Path()).chopped(1)));
    cable.SendToFolder();
    ASSERT_TRUE(PumpUntil([&] { return stuck.load(); }));
    ASSERT_EQ(entries(), 1); // the temporary file being written

    form.close();
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_NE(reports_[0].find("usbsucc=0&usbfail=1"), std::string::npos) << reports_[0];
    records::TextList saved;
    ASSERT_EQ(records::LoadListFile(app_ / "ParaFile/Current.btd", saved),
              records::ListLoad::Loaded);
    EXPECT_EQ(test::Summary(saved), std::vector<std::string>{"big:3"});
    EXPECT_EQ(entries(), 0) << "a temporary file stays while the write hangs";
    unstuck.Set();
    for (int i = 0; i < 10000 && !returned; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(returned);
    EXPECT_EQ(entries(), 0) << "the file recorded as failed reached the stick";
}

// "退出" just as a copy to a drive ends: the copy's end is still queued when
// the exit begins, and nothing the exit runs may begin the next file from
// it or ask about it once the window is gone. The copied file is recorded;
// the next stays to send, untouched on the stick.
TEST_F(ShellTest, AnExitAsACopyEndsBeginsNoFurtherFile) {
    for (const bool nextExists : {false, true}) {
        SCOPED_TRACE(nextExists ? "the next file would be asked about" : "the next file is new");
        reports_.clear();
        boxes_.clear();
        TempDir files, stick;
        WriteFile(files / "first.bin", "1");
        WriteFile(files / "next.bin", "n");
        if (nextExists) WriteFile(stick / "next.bin", "old");
        auto p = Start();
        TKestForm& form = *p->Form;
        {
            std::lock_guard task(records::TaskLock());
            records::ProcessLists().CurrentList = {test::FileLine(files / "first.bin", 1, "first"),
                                                   test::FileLine(files / "next.bin", 1, "next")};
            records::ProcessLists().HistoryList.clear();
        }
        form.show();
        ASSERT_TRUE(PumpUntil([&] { return form.isVisible(); }));
        auto& cable = form.Phone().DataCable();
        // The copy's thread holds a copy of the function until it has posted
        // its end: once only the page's is left, the end waits in the queue.
        auto token = std::make_shared<int>(0);
        const std::weak_ptr<int> held = token;
        std::atomic<bool> go{false}, started{false};
        cable.CopyFile = [token = std::move(token), &go,
                          &started](const app::CableCopy::Job& job, bool overwrite,
                                    const std::function<void(uint64_t, uint64_t)>& progress,
                                    platform::CopyStop* stop) {
            started = true;
            while (!go)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return app::CableCopy::Copy(job, overwrite, progress, stop);
        };
        cable.SetRootPath(QString::fromStdString(stick.Path()).chopped(1));
        ASSERT_TRUE(cable.SelectFolder(QString::fromStdString(stick.Path()).chopped(1)));
        cable.SendToFolder();
        ASSERT_TRUE(PumpUntil([&] { return started.load(); }));
        go = true;
        // Waits without handling events, so the end stays queued.
        for (int i = 0; i < 10000 && held.use_count() > 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(held.use_count(), 1);

        form.close();
        ASSERT_EQ(reports_.size(), 1u);
        EXPECT_NE(reports_[0].find("usbsucc=1&usbfail=0"), std::string::npos) << reports_[0];
        records::TextList saved, sent;
        ASSERT_EQ(records::LoadListFile(app_ / "ParaFile/Current.btd", saved),
                  records::ListLoad::Loaded);
        ASSERT_EQ(records::LoadListFile(app_ / "ParaFile/History.btd", sent),
                  records::ListLoad::Loaded);
        EXPECT_EQ(test::Summary(saved), std::vector<std::string>{"next:1"});
        EXPECT_EQ(test::Summary(sent), std::vector<std::string>{"first:2"});
        EXPECT_EQ(ReadFile(stick / "first.bin"), "1");
        if (nextExists)
            EXPECT_EQ(ReadFile(stick / "next.bin"), "old");
        else
            EXPECT_FALSE(platform::EntryExists(stick / "next.bin"));
        EXPECT_TRUE(boxes_.empty());
        EXPECT_FALSE(cable.Copying());
        PumpPosted(&form);
        EXPECT_TRUE(boxes_.empty());
    }
}

// "退出" while the overwrite question is open: the exit runs inside the
// question's own event loop. The question goes with the window, before the
// report is sent and the lists are saved; its file was never begun and
// stays to send, and nothing is copied after.
TEST_F(ShellTest, AnExitWhileTheOverwriteQuestionIsOpenClosesIt) {
    TempDir files, stick;
    WriteFile(files / "asked.bin", "new");
    WriteFile(files / "next.bin", "n");
    WriteFile(stick / "asked.bin", "old");
    auto p = Start();
    TKestForm& form = *p->Form;
    form.Port().AnswerBoxesWith(nullptr); // real boxes
    {
        std::lock_guard task(records::TaskLock());
        records::ProcessLists().CurrentList = {test::FileLine(files / "asked.bin", 1, "asked"),
                                               test::FileLine(files / "next.bin", 1, "next")};
        records::ProcessLists().HistoryList.clear();
    }
    const auto openBox = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
        return static_cast<QMessageBox*>(nullptr);
    };
    bool boxAtReport = false;
    form.SendReport = [&](const std::string& url) {
        reports_.push_back(url);
        boxAtReport = openBox() != nullptr;
        return 1;
    };
    form.show();
    ASSERT_TRUE(PumpUntil([&] { return form.isVisible(); }));
    auto& cable = form.Phone().DataCable();
    cable.SetRootPath(QString::fromStdString(stick.Path()).chopped(1));
    ASSERT_TRUE(cable.SelectFolder(QString::fromStdString(stick.Path()).chopped(1)));
    // The question's loop runs the exit, then ends any box left open: the
    // test never waits for a user.
    bool exited = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        QMessageBox* box = openBox();
        if (!box) return;
        if (exited) {
            box->reject();
            return;
        }
        exited = true;
        form.close();
    });
    look.start(10);
    cable.SendToFolder(); // returns when the question has closed
    look.stop();
    ASSERT_TRUE(exited);
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_FALSE(boxAtReport) << "the question was still on screen while the exit ran";
    EXPECT_NE(reports_[0].find("usbsucc=0&usbfail=0"), std::string::npos) << reports_[0];
    PumpPosted(&form);
    records::TextList saved;
    ASSERT_EQ(records::LoadListFile(app_ / "ParaFile/Current.btd", saved),
              records::ListLoad::Loaded);
    EXPECT_EQ(test::Summary(saved), (std::vector<std::string>{"asked:1", "next:1"}));
    EXPECT_EQ(ReadFile(stick / "asked.bin"), "old");
    EXPECT_FALSE(platform::EntryExists(stick / "next.bin"));
    EXPECT_FALSE(cable.Copying());
}

TEST_F(ShellTest, AFirstStartWithALinkKeepsIt) {
    auto p = Start({"1kestdown:bdown&durl=http://x/a.mp3"});
    EXPECT_TRUE(p->Form->NamedTimer(tumoli::port::WindowTimer::HandleLink)->isActive());
    const auto link = p->State.PendingLinks.Pop();
    ASSERT_TRUE(link);
    EXPECT_EQ(link->Text, "kestdown:bdown&durl=http://x/a.mp3");
    EXPECT_EQ(link->SourcePage, "");
    auto bare = Start({"kestdown:bdown&durl=http://x/a.mp3"});
    EXPECT_TRUE(bare->State.PendingLinks.Empty());
}

TEST_F(ShellTest, ShutdownSendsTheRealReportBeforeSaving) {
    bool configExistedAtReport = true;
    ScriptedServer* self = nullptr;
    ScriptedServer portal([&](tumoli::test::ScriptedConnection& c, int) {
        self->RecordHead(c.ReadHead());
        configExistedAtReport = platform::FileExists(app_ / "ParaFile/Config.ini");
        c.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
        c.Close();
    });
    self = &portal;
    auto p = Start();
    p->State.PortalHost = "127.0.0.1:" + std::to_string(portal.Port());
    p->Form->SendReport = [](const std::string& url) {
        return service::SendUsageReport(
            url, [](const std::string& u) { return service::CurlGet(u, 3); });
    };
    p->Form->close();
    ASSERT_EQ(portal.Heads().size(), 1u); // "ok": one request
    EXPECT_EQ(portal.Heads()[0].rfind(
                  "GET /Core.php?control=KestDown&action=feedback&usbsucc=0&usbfail=0"
                  "&bthsucc=0&bthfail=0&bthtout=0&usetime=0&bthaddr=&resave1=&resave2= ",
                  0),
              0u);
    EXPECT_FALSE(configExistedAtReport); // saved only after the report
    for (const char* f :
         {"Config.ini", "BtDevList.btd", "Current.btd", "History.btd", "Huishou.btd"})
        EXPECT_TRUE(platform::FileExists(app_ / "ParaFile/" + f)) << f;
}

// As the user meets them: Enter on a fresh question answers No, and a failure
// shows an error box.
TEST_F(ShellTest, QuestionsPreselectNoAndFailuresShowAnErrorBox) {
    auto p = Start();
    QtMainWindowPort& port = p->Form->Port();
    port.AnswerBoxesWith(nullptr);
    struct Seen {
        bool shown = false;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        bool noPreselected = false;
    };
    Seen seen;
    QElapsedTimer clock;
    clock.start();
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible()) continue;
            if (clock.elapsed() > 10000) {
                box->reject(); // never keeps the test waiting
                continue;
            }
            seen.shown = true;
            seen.icon = box->icon();
            seen.noPreselected =
                box->defaultButton() && box->defaultButton() == box->button(QMessageBox::No);
            QTest::keyClick(box, Qt::Key_Return);
        }
    });
    look.start(10);

    EXPECT_EQ(port.MessageBox("问题", "提示信息", port::BoxButtons::YesNo), port::BoxAnswer::No);
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.icon, QMessageBox::Information);
    EXPECT_TRUE(seen.noPreselected);

    seen = {};
    port.ErrorBox("file I/O Error.", "提示信息");
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
}
