// The data-cable page, the file list menus and the task properties window
// on their own, over the process lists, with a recording port.

#include "gui_pump.h"
#include "records/locks.h"
#include "records/phone_line.h"
#include "shell/bluetooth_page.h"
#include "shell/data_cable_page.h"
#include "shell/file_drop_target.h"
#include "shell/file_list_menus.h"
#include "shell/form_file_info.h"
#include "shell/pin_dialog.h"
#include "support/fixture_sysfs.h"
#include "support/recording_port.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDropEvent>
#include <QFileSystemModel>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>

using namespace tumoli;
using namespace tumoli::shell;
using namespace tumoli::test;
using gui_test::PumpUntil;
using port::BoxAnswer;
using port::FileView;

namespace {

namespace fs = std::filesystem;

// A machine with "/" on a fixed disk and a USB stick mounted at a real
// folder of the test, through the fixture overrides.
struct StickMachine {
    // The members are built in declaration order, so dir exists before the stick path, the fake
    // sysfs and the mount table use its path.
    TempDir dir;
    std::string stick = dir.Path() + "media/STICK";
    FixtureSysfs sys{dir.Path() + "sys/"};
    std::string table = dir.Path() + "mountinfo";
    // These two variables point the drive code at this fixture's mount table and sysfs tree while
    // the machine lives.
    ScopedEnv mountinfo{"KEST_MOUNTINFO", table};
    ScopedEnv sysfs{"KEST_SYSFS_ROOT", dir.Path() + "sys/"};
    StickMachine() {
        fs::create_directories(stick);
        // sda sits on an ata path as "scsi" and sdb under usb1 as "usb". Their numbers 8:0/8:1 and
        // 8:16/8:17 match the device fields that Mount writes.
        sys.AddDisk("pci0000:00/ata1/host0/target0/0:0:0:0", "scsi", "sda", 8, 0, false);
        sys.AddPartition("pci0000:00/ata1/host0/target0/0:0:0:0", "sda", "sda1", 8, 1);
        sys.AddDisk("pci0000:00/usb1/1-1/host6/target6/6:0:0:0", "usb", "sdb", 8, 16, false);
        sys.AddPartition("pci0000:00/usb1/1-1/host6/target6/6:0:0:0", "sdb", "sdb1", 8, 17);
        Mount(true);
    }
    // Mount rewrites the whole table each time. Without the stick, only / and /proc remain, which
    // is how the tests model pulling the stick out.
    void Mount(bool withStick) {
        std::string text = "28 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                           "22 28 0:21 / /proc rw - proc proc rw\n";
        // The device field 8:17 ties this mount to the sdb1 partition added above.
        if (withStick) text += "91 28 8:17 / " + stick + " rw - vfat /dev/sdb1 rw\n";
        WriteFile(table, text);
    }
};

// The data-cable page on that machine with one file in the to-send list.
struct CablePageWithAFile {
    StickMachine m;
    records::FileLists lists;
    RecordingPort port;
    service::UsageCounters counters;
    DataCablePage page{nullptr};
    explicit CablePageWithAFile(const std::string& name) {
        WriteFile(m.dir / name, "MThd");
        // A single to-send record means that any send has exactly one file to copy.
        lists.CurrentList = {records::NewLocalFileLine(m.dir / name, 1)};
        page.Attach(lists, port, counters);
    }
};

// Collects the captions in their order, so the whole box can be compared at once.
QStringList BoxItems(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

TEST(DataCablePage, DriveBoxProbeAndRemoval) {
    StickMachine m;
    DataCablePage page(nullptr);
    const auto* box = page.findChild<QComboBox*>("RzDriveComboBox1");
    // Each mounted partition shows as "name (mount point)". /proc gets no entry.
    EXPECT_EQ(BoxItems(box),
              (QStringList{"sda1 (/)", "sdb1 (" + QString::fromStdString(m.stick) + ")"}));
    int arrivals = 0;
    QObject::connect(&page, &DataCablePage::DeviceArrived, [&] { ++arrivals; });

    // The probe moves the tree to the stick and picks its box row later, not within this call,
    // hence the pumping.
    page.ProbeDrives();
    EXPECT_TRUE(
        PumpUntil([&] { return page.RootPath() == QString::fromStdString(m.stick); }, 5000));
    EXPECT_TRUE(PumpUntil([&] { return box->currentIndex() == 1; }, 5000));

    // The stick goes: the tree returns to the volume holding the home folder.
    m.Mount(false);
    // Once the stick's line is gone, the root falls back to "/" and the box keeps only sda1.
    page.MountTableChanged();
    EXPECT_EQ(page.RootPath(), "/");
    EXPECT_EQ(box->count(), 1);
    m.Mount(true);
    page.MountTableChanged();
    // Across the probe and the unmount and remount, DeviceArrived fires exactly once.
    EXPECT_EQ(arrivals, 1);
}

TEST(DataCablePage, NewFolderTakesTheNextFreeName) {
    StickMachine m;
    // With 新建文件夹 and 新建文件夹1 already taken, the next free name is 新建文件夹2.
    fs::create_directory(m.stick + "/新建文件夹");
    fs::create_directory(m.stick + "/新建文件夹1");
    DataCablePage page(nullptr);
    page.SetRootPath(QString::fromStdString(m.stick));
    ASSERT_TRUE(page.SelectFolder(QString::fromStdString(m.stick)));
    page.NewFolder();
    EXPECT_TRUE(fs::is_directory(m.stick + "/新建文件夹2"));
}

TEST(DataCablePage, SendCopiesOnAWorkerAndAsksBeforeOverwriting) {
    StickMachine m;
    records::FileLists lists;
    RecordingPort port;
    service::UsageCounters counters;
    // The large a.jar gives the copy time to run on after SendToFolder returns. b.mid clashes with
    // a file already on the stick.
    WriteFile(m.dir / "a.jar", std::string(500000, 'a'));
    WriteFile(m.dir / "b.mid", "MThd");
    WriteFile(m.stick + "/b.mid", "old");
    lists.CurrentList = {records::NewLocalFileLine(m.dir / "a.jar", 1),
                         records::NewLocalFileLine(m.dir / "b.mid", 1)};
    // This is the one queued answer: the overwrite question for b.mid is answered No.
    port.answers.push_back(BoxAnswer::No);
    DataCablePage page(nullptr);
    page.Attach(lists, port, counters);
    page.SetRootPath(QString::fromStdString(m.stick));
    ASSERT_TRUE(page.SelectFolder(QString::fromStdString(m.stick)));
    bool finished = false;
    QObject::connect(&page, &DataCablePage::CopyFinished, [&] { finished = true; });
    page.SendToFolder();
    // Copying() is still true straight after the call, which shows the copy runs elsewhere and the
    // call returns before it ends.
    EXPECT_TRUE(page.Copying());
    ASSERT_TRUE(PumpUntil([&] { return finished; }, 20000));
    EXPECT_EQ(ReadFile(m.stick + "/a.jar"), std::string(500000, 'a'));
    // The refused overwrite leaves the old content and counts one failure, beside a.jar's one
    // success.
    EXPECT_EQ(ReadFile(m.stick + "/b.mid"), "old");
    EXPECT_EQ(counters.UsbSuccessCount, 1);
    EXPECT_EQ(counters.UsbFailCount, 1);
    const auto calls = port.Calls();
    EXPECT_EQ(calls.front(), "ShowHint(欢迎使用Tumoli，享受手机之趣)");
    // The progress hint reads the file name, two spaces, then the percentage.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ShowHint(a.jar  正在复制 100%)"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(),
                        "MessageBox(该文件已经存在，是否要覆盖该文件？,提示信息,No preselected)"),
              calls.end());
}

// A folder chosen before the tree moved to another volume is out of sight:
// nothing is chosen now, and the copy goes where the user then chooses.
TEST(DataCablePage, AFolderChosenUnderTheOldRootIsNotCopiedInto) {
    CablePageWithAFile f("a.mid");
    // The binding names the fixture's five public members in their declaration order.
    auto& [m, lists, port, counters, page] = f;
    fs::create_directories(m.dir / "music");
    auto* tree = page.findChild<QTreeView*>("RzShellTree1");
    page.SetRootPath(QString::fromStdString(m.dir.Path()));
    ASSERT_TRUE(page.SelectFolder(QString::fromStdString(m.dir / "music")));
    ASSERT_TRUE(tree->currentIndex().isValid());

    // The probe moves the root to the stick, so the music folder chosen under m.dir is no longer
    // in the tree.
    page.ProbeDrives();
    ASSERT_TRUE(
        PumpUntil([&] { return page.RootPath() == QString::fromStdString(m.stick); }, 5000));
    page.SendToFolder();
    EXPECT_FALSE(page.Copying());
    // The only recorded call is the request to choose a send path, and no copy starts.
    EXPECT_EQ(port.Calls(), std::vector<std::string>{"MessageBox(请选择发送的路径,提示信息)"});
    // The stick's root is the tree's one top node, there to be chosen.
    ASSERT_EQ(tree->model()->rowCount(tree->rootIndex()), 1);
    EXPECT_EQ(tree->model()->index(0, 0, tree->rootIndex()).data().toString(), "STICK");
    ASSERT_TRUE(page.SelectFolder(QString::fromStdString(m.stick)));
    bool finished = false;
    QObject::connect(&page, &DataCablePage::CopyFinished, [&] { finished = true; });
    page.SendToFolder();
    ASSERT_TRUE(PumpUntil([&] { return finished; }, 20000));
    EXPECT_EQ(ReadFile(m.stick + "/a.mid"), "MThd");
    // The folder that was chosen before the move receives nothing.
    EXPECT_FALSE(fs::exists(m.dir / "music/a.mid"));
}

// A send with no folder chosen asks for one and copies nothing, at start
// ("/") as after the probe moved the tree to a stick; never into the root
// the tree happens to show.
TEST(DataCablePage, NothingChosenCopiesNothing) {
    // The unusual name makes a stray copy into "/" or the stick plain to see, and unlikely to
    // clash with an existing file.
    const std::string name = "tumoli-nothing-chosen.mid";
    CablePageWithAFile f(name);
    auto& [m, lists, port, counters, page] = f;
    // The same send and new-folder attempts run under both roots. Each attempt asks its own
    // question, four in all.
    for (const std::string& root : {std::string("/"), m.stick}) {
        SCOPED_TRACE(root);
        page.SetRootPath(QString::fromStdString(root));
        page.SendToFolder();
        EXPECT_FALSE(page.Copying());
        // With no folder chosen, NewFolder asks for a path and creates nothing.
        page.NewFolder();
    }
    const std::vector<std::string> asked = {
        "MessageBox(请选择发送的路径,提示信息)", "MessageBox(请选择文件路径,提示信息)",
        "MessageBox(请选择发送的路径,提示信息)", "MessageBox(请选择文件路径,提示信息)"};
    EXPECT_EQ(port.Calls(), asked);
    EXPECT_FALSE(fs::exists("/" + name));
    EXPECT_FALSE(fs::exists(m.stick + "/" + name));
    EXPECT_FALSE(fs::exists(m.stick + "/新建文件夹"));
    // The record stays in the to-send list, and no failed copy is counted.
    EXPECT_EQ(lists.CurrentList.size(), 1u);
    EXPECT_EQ(counters.UsbFailCount, 0);
}

// A Ctrl+click on the chosen folder takes the choice back: the tree keeps
// its current row, but nothing is selected, so nothing is chosen.
TEST(DataCablePage, AFolderDeselectedIsNoLongerChosen) {
    const std::string name = "tumoli-deselected.mid";
    CablePageWithAFile f(name);
    auto& [m, lists, port, counters, page] = f;
    // The page must be on screen, so the tree has row geometry for visualRect and the mouse
    // events.
    page.resize(300, 400);
    page.show();
    ASSERT_TRUE(PumpUntil([&] { return page.isVisible(); }, 2000));
    auto* tree = page.findChild<QTreeView*>("RzShellTree1");
    page.SetRootPath(QString::fromStdString(m.stick));
    ASSERT_TRUE(page.SelectFolder(QString::fromStdString(m.stick)));
    const QModelIndex chosen = tree->currentIndex();
    ASSERT_TRUE(tree->selectionModel()->isSelected(chosen));
    const QPoint at = tree->visualRect(chosen).center();
    // A Ctrl press and release on the selected row toggles its selection off, while the current
    // index stays on it.
    for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, at, tree->viewport()->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      Qt::ControlModifier);
        QApplication::sendEvent(tree->viewport(), &e);
    }
    ASSERT_FALSE(tree->selectionModel()->isSelected(chosen));

    page.SendToFolder();
    EXPECT_FALSE(page.Copying());
    page.NewFolder();
    EXPECT_EQ(port.Calls(), (std::vector<std::string>{"MessageBox(请选择发送的路径,提示信息)",
                                                      "MessageBox(请选择文件路径,提示信息)"}));
    EXPECT_FALSE(fs::exists(m.stick + "/" + name));
    EXPECT_FALSE(fs::exists(m.stick + "/新建文件夹"));
    EXPECT_EQ(lists.CurrentList.size(), 1u);
}

TEST(BluetoothPage, TheButtonsSit94And44PixelsLeftOfTheRightEdge) {
    BluetoothPage page(nullptr);
    page.resize(220, 300);
    page.show();
    ASSERT_TRUE(PumpUntil([&] { return page.isVisible(); }, 2000));
    const auto* scan = page.findChild<QPushButton*>("btn_devScan");
    const auto* send = page.findChild<QPushButton*>("btn_devsend");
    // The right edge of the send button is the reference point. Both distances are taken from it
    // to each button's left edge, in page coordinates.
    const int right = send->mapTo(&page, QPoint(send->width(), 0)).x();
    EXPECT_EQ(right - scan->mapTo(&page, QPoint(0, 0)).x(), 94);
    EXPECT_EQ(right - send->mapTo(&page, QPoint(0, 0)).x(), 44);
}

TEST(BluetoothPage, DoubleClickAndBoxAskForTheLockOfTheSelectedPhone) {
    BluetoothPage page(nullptr);
    // A single phone line. The check box stays disabled until a row is selected.
    page.ShowPhones({records::FormatPhoneLine('0', "(00:1A:2B:3C:4D:5E)", "Nokia")}, "");
    auto* list = page.findChild<QListView*>("lv_BtDev");
    auto* box = page.findChild<QCheckBox*>("cb_lockDev");
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(page.SelectedCaption());
    int asked = 0;
    QObject::connect(&page, &BluetoothPage::LockToggleRequested, [&] { ++asked; });
    const QModelIndex row = list->model()->index(0, 0);
    list->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect);
    EXPECT_TRUE(box->isEnabled());
    // The caption is the phone's name and its address, joined by CRLF.
    EXPECT_EQ(page.SelectedCaption(), "Nokia\r\n(00:1A:2B:3C:4D:5E)");
    // Emitting the signal runs the page's double-click handling without any mouse events. Together
    // with the box click, this makes two requests.
    emit list->doubleClicked(row);
    box->click();
    EXPECT_EQ(asked, 2);
}

// The bar in a 220-pixel column: the lock box's caption stays whole while
// the scan picture turns beside the status, and the phone list never scrolls
// sideways, also after the column was wider and with more phones than fit.
TEST(BluetoothPage, NothingIsCutAndTheListNeverScrollsSideways) {
    // The window's left column: as wide as it is, whatever its content asks.
    QWidget column;
    // A layout with no margins hands the page the column's full width, whatever the page asks for.
    auto* layout = new QVBoxLayout(&column);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new BluetoothPage(&column);
    layout->addWidget(page);
    records::TextList phones;
    // Eight long names overflow the list both in width and in height.
    for (int i = 0; i < 8; ++i)
        phones.push_back(records::FormatPhoneLine('0',
                                                  "(00:1A:2B:3C:4D:5" + std::to_string(i) + ")",
                                                  "诺基亚 N73 音乐版 一个很长的名字"));
    page->ShowPhones(phones, "(00:1A:2B:3C:4D:50)");
    auto* box = page->findChild<QCheckBox*>("cb_lockDev");
    // A longer caption and the visible, turning scan picture both compete for the bar's width.
    box->setText("解锁手机");
    page->findChild<QLabel*>("Image34")->show();
    page->NextScanFrame();
    // The column is shown wide first and then narrowed to 220, so a width kept from the wider
    // layout would show up as a sideways scroll bar.
    column.setFixedSize(600, 200);
    column.show();
    ASSERT_TRUE(PumpUntil([&] { return column.isVisible(); }, 2000));
    column.setFixedSize(220, 200);
    auto* list = page->findChild<QListView*>("lv_BtDev");
    ASSERT_TRUE(PumpUntil([&] { return page->width() == 220; }, 2000));
    // Lets any pending layout requests finish before the sizes are read.
    QApplication::processEvents();
    EXPECT_GE(box->width(), box->sizeHint().width());
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(list->verticalScrollBar()->isVisible());
    // A row still takes a click anywhere across the list.
    EXPECT_EQ(list->visualRect(list->model()->index(0, 0)).width(), list->viewport()->width());
}

// The pane and the menus are owned by window through their Qt parent. The menus are built in
// SetUp, after env points at the lists, the port and the tasks. OpenPath is replaced, so opening
// records the path instead of launching anything.
struct ListsFixture : ::testing::Test {
    records::FileLists lists;
    RecordingPort port;
    download::TaskRegistry tasks;
    download::TaskEnvironment env;
    QWidget window;
    // window is declared above, so it already exists when this initializer passes it as the
    // parent.
    FileListsPane* pane = new FileListsPane(lists, &window);
    FileListMenus* menus = nullptr;
    std::vector<QString> opened;
    void SetUp() override {
        env.Port = &port;
        env.Lists = &lists;
        env.Tasks = &tasks;
        menus = new FileListMenus(*pane, env, &window);
        menus->OpenPath = [this](const QString& p) { opened.push_back(p); };
    }
    // Builds a formatted record line whose title and file name are the same.
    std::string Line(int state, const std::string& title, const std::string& url,
                     const std::string& path = "/nowhere") {
        records::TFileInfo r;
        r.State = state;
        r.Title = r.FileName = title;
        r.DownUrl = url;
        r.LocalPath = path;
        return records::FormatFileLine(r);
    }
    void Select(FileView view, int row) {
        // The view is refreshed first, so its model has rows to select.
        pane->RefreshView(view);
        QListView* v = pane->View(view);
        v->selectionModel()->select(v->model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
    }
};

// A hidden list keeps its selection; the move takes the rows of the open one.
TEST_F(ListsFixture, MoveToCurrentTakesTheRowsOfTheOpenList) {
    const std::string sent = Line(2, "s", "http://h/s.jar"), bin = Line(2, "b", "http://h/b.jar");
    lists.HistoryList = {sent};
    lists.HuishouList = {bin};
    Select(FileView::History, 0);
    // Opening the recycle list leaves History's selected row selected but hidden.
    pane->SetOpenList(3);
    Select(FileView::Huishou, 0);
    menus->Action("Act_movetoCurrent")->trigger();
    // The moved record comes back with state 1 in place of its state 2, and only the open list's
    // row moves.
    EXPECT_EQ(lists.CurrentList, (records::TextList{Line(1, "b", "http://h/b.jar")}));
    EXPECT_EQ(lists.HistoryList, (records::TextList{sent}));
    EXPECT_TRUE(lists.HuishouList.empty());
}

TEST_F(ListsFixture, MenusFollowTheTableAndFtpRedownloadDoesNothing) {
    lists.HistoryList = {Line(2, "h", "ftp://host/h.jar")};
    lists.CurrentList = {Line(1, "c", "ftp://host/c.jar")};
    // The History menu holds eight actions.
    EXPECT_EQ(menus->Menu(FileView::History)->actions().size(), 8);
    Select(FileView::History, 0);
    menus->EnableFor(FileView::History, app::MenuTrigger::Popup, 0);
    EXPECT_FALSE(menus->Action("act_redownload")->isEnabled());
    EXPECT_TRUE(menus->Action("Act_movetoCurrent")->isEnabled());
    Select(FileView::Current, 0);
    pane->SetOpenList(1);
    menus->EnableFor(FileView::Current, app::MenuTrigger::Popup, 0);
    EXPECT_TRUE(menus->Action("act_redownload")->isEnabled());
    menus->Action("act_redownload")->trigger();
    // Re-downloading an ftp record leaves the to-send list exactly as it was.
    EXPECT_EQ(lists.CurrentList, (records::TextList{Line(1, "c", "ftp://host/c.jar")}));
    menus->EnableFor(FileView::Current, app::MenuTrigger::Popup, -1);
    EXPECT_FALSE(menus->Action("act_delfile")->isEnabled());
    EXPECT_TRUE(menus->Action("act_clearlist")->isEnabled());
}

TEST_F(ListsFixture, DeleteOnTheOpenListAndProgramsAskBeforeRunning) {
    TempDir dir;
    const std::string program = dir / "run.sh", song = dir / "song.mp3";
    WriteFile(program, "#!/bin/sh\n");
    WriteFile(song, "ID3");
    lists.CurrentList = {Line(1, "run.sh", "", program), Line(1, "song.mp3", "", song)};
    pane->SetOpenList(1);
    Select(FileView::Current, 0);
    // run.sh counts as a program, so opening it asks first. The No answer keeps it from being
    // opened.
    port.answers.push_back(BoxAnswer::No);
    menus->Action("Act_openfile")->trigger();
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(
        port.Calls().back(),
        "MessageBox(该文件可能是程序，运行后可修改电脑。确定要运行吗？,提示信息,No preselected)");
    Select(FileView::Current, 1);
    menus->Action("Act_openfile")->trigger();
    menus->Action("Act_openfolder")->trigger();
    EXPECT_EQ(opened, (std::vector<QString>{QString::fromStdString(song),
                                            QString::fromStdString(dir.Path()).chopped(1)}));
    menus->Action("act_delfile")->trigger();
    EXPECT_EQ(lists.CurrentList.size(), 1u);
    EXPECT_EQ(lists.HuishouList.size(), 1u);
    // Deleting moves the record to the recycle list and leaves the file on disk.
    EXPECT_TRUE(fs::exists(song));
}

// The button bar's actions are enabled by the row they act on: a selection
// that begins at a damaged row enables none that would then do nothing,
// whichever of its rows is the current one.
TEST_F(ListsFixture, TheActionsAreEnabledByTheRowTheyActOn) {
    TempDir dir;
    const std::string song = dir / "song.mp3";
    WriteFile(song, "ID3");
    // "1\tbroken" stands for a damaged row, beside a good record for the song.
    lists.CurrentList = {"1\tbroken", Line(1, "song.mp3", "", song)};
    pane->SetOpenList(1);
    pane->RefreshView(FileView::Current);
    int properties = 0;
    QObject::connect(menus, &FileListMenus::PropertiesRequested, [&] { ++properties; });
    QListView* v = pane->View(FileView::Current);
    const auto select = [&](std::vector<int> rows, int current) {
        // ClearAndSelect on the current index first, so every case starts from that row alone
        // before the others are added.
        v->selectionModel()->setCurrentIndex(v->model()->index(current, 0),
                                             QItemSelectionModel::ClearAndSelect);
        for (int row : rows)
            v->selectionModel()->select(v->model()->index(row, 0), QItemSelectionModel::Select);
    };
    struct Case {
        const char* what;
        std::vector<int> rows;
        int current;
        bool acts;
    };
    const Case cases[] = {
        {"the damaged row first, the good one current", {0, 1}, 1, false},
        {"the damaged row first and current", {0, 1}, 0, false},
        {"the good row alone", {1}, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        select(c.rows, c.current);
        for (const char* name : {"Act_openprop", "Act_openfile", "Act_openfolder"}) {
            SCOPED_TRACE(name);
            // Counts taken before and after show whether the action did anything: a property
            // request or a path opened.
            const auto before = std::pair(properties, opened.size());
            QAction* action = menus->Action(name);
            EXPECT_EQ(action->isEnabled(), c.acts);
            action->trigger(); // a disabled action ignores it
            EXPECT_EQ(std::pair(properties, opened.size()) != before, c.acts);
        }
    }
}

// Presses at x = 5 and x = 17 from a row's left edge re-read that row. A press at x = 18 does not,
// and neither does any press in the History list, so two re-reads in total.
TEST_F(ListsFixture, APressAtARowsLeftEdgeReReadsItInTheToSendListOnly) {
    lists.CurrentList = {Line(1, "a", ""), Line(1, "b", "")};
    lists.HistoryList = {Line(2, "h", "")};
    window.resize(220, 400);
    pane->SetRoom(300);
    window.show();
    pane->SetOpenList(1);
    pane->RefreshView(FileView::Current);
    const auto press = [&](FileView view, int row, int x) {
        QListView* v = pane->View(view);
        const QRect r = v->visualRect(v->model()->index(row, 0));
        const QPointF at(r.left() + x, r.center().y());
        QMouseEvent e(QEvent::MouseButtonPress, at, v->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(v->viewport(), &e);
    };
    const auto rereads = [&] {
        const auto calls = port.Calls();
        return std::count_if(calls.begin(), calls.end(), [](const std::string& c) {
            return c.rfind("UpdateCurrentRow(", 0) == 0;
        });
    };
    press(FileView::Current, 1, 5);
    // The re-read is recorded as the row number followed by an empty second field.
    EXPECT_EQ(port.Calls().back(), "UpdateCurrentRow(1,)");
    press(FileView::Current, 0, 17);
    EXPECT_EQ(port.Calls().back(), "UpdateCurrentRow(0,)");
    press(FileView::Current, 0, 18);
    pane->SetOpenList(2);
    pane->RefreshView(FileView::History);
    press(FileView::History, 0, 5);
    EXPECT_EQ(rereads(), 2);
}

namespace {
// The PIN window on screen, asking about the test's phone.
QDialog* ShownPinWindow() {
    // While Ask or Confirm runs its modal loop, the active modal widget is the PIN window.
    auto* w = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!w) return nullptr;
    EXPECT_EQ(w->windowTitle(), "Bluetooth Device Authentication Request");
    EXPECT_EQ(w->findChild<QLabel*>("laDevice")->text(), "(00:1A:2B:3C:4D:5E)");
    return w;
}
} // namespace

TEST(TfmRequestPIN, OkGivesThePinAsTypedAndCancelRefuses) {
    for (const bool ok : {true, false}) {
        // A zero-delay single shot runs inside the dialog's own event loop, so it finds the window
        // and clicks on it. A failing ASSERT there returns only from the lambda.
        QTimer::singleShot(0, [ok] {
            auto* w = ShownPinWindow();
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->findChild<QWidget*>("Bevel1")->geometry(), QRect(0, 134, 393, 41));
            // Ask returns the text as typed, with its surrounding spaces kept.
            w->findChild<QLineEdit*>("edPIN")->setText(" 0000 ");
            w->findChild<QPushButton*>(ok ? "btOK" : "btCancel")->click();
        });
        const auto pin = TfmRequestPIN::Ask("(00:1A:2B:3C:4D:5E)", nullptr);
        if (ok)
            EXPECT_EQ(pin, std::optional<std::string>(" 0000 "));
        else
            EXPECT_FALSE(pin.has_value());
    }
}

// The confirm mode: the six digits stand read-only where the PIN is typed;
// only OK confirms, and nothing the user types there changes the answer.
TEST(TfmRequestPIN, TheConfirmModeShowsTheDigitsAndOnlyOkConfirms) {
    for (const bool ok : {true, false}) {
        QTimer::singleShot(0, [ok] {
            auto* w = ShownPinWindow();
            ASSERT_NE(w, nullptr);
            auto* edit = w->findChild<QLineEdit*>("edPIN");
            EXPECT_EQ(edit->text(), "004711");
            EXPECT_TRUE(edit->isReadOnly());
            EXPECT_TRUE(w->findChild<QLabel*>("laSubTitle")->text().contains("same number"));
            // A screenshot is saved only when TUMOLI_SCREENS names a folder, and only in the OK
            // pass.
            if (const char* shots = std::getenv("TUMOLI_SCREENS"); shots && ok)
                w->grab().save(QString::fromUtf8(shots) + "/pin_confirm.png");
            w->findChild<QPushButton*>(ok ? "btOK" : "btCancel")->click();
        });
        EXPECT_EQ(TfmRequestPIN::Confirm("(00:1A:2B:3C:4D:5E)", "004711", nullptr), ok);
    }
    EXPECT_FALSE(TfmRequestPIN::Confirm("(00:1A:2B:3C:4D:5E)", "", nullptr)); // nothing shown
}

TEST(FileDropTarget, DroppedFilesJoinTheToSendListInOrder) {
    TempDir dir;
    // The file with a tab in its name exists on disk, yet the drop still refuses it.
    for (const char* name : {"b.mp3", "a.jar", "bad\tname.jar"})
        WriteFile(dir / name, "x");
    records::FileLists lists;
    RecordingPort port;
    QWidget window;
    new FileDropTarget(&window, lists, port);
    window.show();
    QMimeData mime;
    QList<QUrl> urls;
    // Of the five URLs, the missing file, the empty name (the folder itself) and the tab name are
    // refused. The two good files keep their drop order.
    for (const char* name : {"b.mp3", "bad\tname.jar", "missing.jar", "", "a.jar"})
        urls << QUrl::fromLocalFile(QString::fromStdString(dir / name));
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_EQ(lists.CurrentList.size(), 2u);
    records::TFileInfo first, second;
    records::ParseFileLine(lists.CurrentList[0], first);
    records::ParseFileLine(lists.CurrentList[1], second);
    EXPECT_EQ(first.FileName, "b.mp3");
    EXPECT_EQ(second.FileName, "a.jar");
    EXPECT_EQ(first.State, records::fsToSend);
    // The whole drop leads to a single refresh of the to-send view.
    EXPECT_EQ(port.Calls(), (std::vector<std::string>{"RefreshCurrentView"}));
}

TEST(FormFileInfo, FillsTextsThumbnailAndCopiesNineLines) {
    TempDir dir;
    const std::string bmp = dir / "photo.bmp";
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString(bmp), "BMP"));
    RecordingPort port;
    TFormFileInfo form(port);
    records::TFileInfo r;
    r.State = records::fsDownloading;
    r.Title = "照片";
    r.FileName = "photo.bmp";
    r.LocalPath = bmp;
    r.DownUrl = "http://host/photo.bmp";
    r.SizeText = "4K";
    // The second argument sets the window's x, so the form lands at (300, 160).
    form.ShowRecord(r, 300);
    // The state caption ends in a space.
    EXPECT_EQ(form.Text("btn_state"), "状态:下载中 ");
    EXPECT_TRUE(form.ShowsThumbnail());
    EXPECT_EQ(form.pos(), QPoint(300, 160));
    EXPECT_NE(form.Text("btn_filetype"), "文件类型:未知文件类型");
    form.findChild<QPushButton*>("btn_copyInfo")->click();
    const QStringList lines = QApplication::clipboard()->text().split("\r\n");
    // The copied text has nine CRLF-separated lines, and the last one is the "related information"
    // label with nothing after it.
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines.last(), "相关信息:");
    if (const char* shots = std::getenv("TUMOLI_SCREENS")) {
        r.InfoUrl = "http://host/item/42.html";
        r.CreateTime = "2026-12-13 07:30:00";
        form.ShowRecord(r, 300);
        PumpUntil([&] { return form.isVisible(); }, 2000);
        form.grab().save(QString::fromUtf8(shots) + "/properties.png");
    }

    // A missing file with an unknown extension shows no thumbnail, the unknown-type caption and
    // the missing state.
    r.LocalPath = dir / "gone.zzqx";
    r.IconPath = dir / "gone.png";
    r.State = records::fsMissing;
    form.ShowRecord(r, 300);
    EXPECT_FALSE(form.ShowsThumbnail());
    EXPECT_EQ(form.Text("btn_filetype"), "文件类型:未知文件类型");
    EXPECT_EQ(form.Text("btn_state"), "状态:不存在");
    // A portal title that looks like markup is shown as written.
    r.Title = "<b>x</b>";
    form.ShowRecord(r, 300);
    // The name label is set to plain text, so markup in a title stays literal.
    EXPECT_EQ(form.findChild<QLabel*>("btn_name")->textFormat(), Qt::PlainText);
    form.findChild<QPushButton*>("btn_close")->click();
    EXPECT_FALSE(form.isVisible());
}

TEST(FormFileInfo, TypeDescriptionsAreChineseWhereTheDatabaseHasThem) {
    const QString mp3 = FileTypeDescription("/x/song.mp3");
    EXPECT_FALSE(mp3.isEmpty());
    EXPECT_TRUE(mp3.contains("音频")) << mp3.toStdString();
    // An extension with no known type gives an empty description.
    EXPECT_TRUE(FileTypeDescription("/x/file.zzqx").isEmpty());
}

} // namespace
