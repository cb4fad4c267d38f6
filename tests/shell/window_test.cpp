// The main window's own behaviour around the portal: how a run ends (the
// session, signals, quitting), the tray and the taskbar, the title buttons,
// row colours and cut names, and the windows links open over it.

#include "platform/file_io.h"
#include "portal_fixture.h"
#include "records/file_rows.h"
#include "records/locks.h"
#include "second_start.h"
#include "shell/bluetooth_page.h"
#include "shell/file_list_model.h"
#include "shell/file_row_delegate.h"
#include "shell/portal_links.h"
#include "shell/qt_main_window_port.h"
#include "shell/session_end.h"
#include "shell/title_bar.h"
#include "shell/tray_menu.h"
#include "support/scripted_server.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSessionManager>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <atomic>
#include <csignal>
#include <mutex>

using namespace tumoli;
using namespace tumoli::gui_test;

namespace {

using WindowTest = PortalTest;

// A server that holds its answer to the probe (HEAD) until `Released` is set
// (or for ten seconds), recording the heads it read; a GET is answered at once.
struct ProbeHoldingServer {
    explicit ProbeHoldingServer(std::string body = "abc")
        : Server([this, body](test::ScriptedConnection& c, int) {
              const std::string head = c.ReadHead();
              Server.RecordHead(head);
              if (head.rfind("HEAD", 0) == 0) {
                  Probed = true;
                  for (int i = 0; i < 1000 && !Released; ++i)
                      c.WaitForPeerClose(10);
              }
              c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\nConnection: close\r\n\r\n" + body);
              c.Close();
          }) {}
    std::atomic<bool> Probed{false}, Released{false};
    test::ScriptedServer Server;
};

} // namespace

// The session can end while the window sits in the tray, where no close
// request of the desktop reaches it: each way of ending runs the shutdown,
// and only the first does.
TEST_F(WindowTest, EveryWayOfEndingRunsTheShutdownOnce) {
    ASSERT_TRUE(Start());
    Form().MinimizeToTray();
    ASSERT_TRUE(Form().InTray());
    int closes = 0;
    shell::SessionEnd end(
        [&] {
            ++closes;
            Form().close();
        },
        [&] { Form().SaveNow(); }, [&] { Form().Shutdown(); });
    std::raise(SIGHUP);
    ASSERT_TRUE(PumpUntil([&] { return closes == 1; }));
    EXPECT_TRUE(Form().ShutDown());
    EXPECT_TRUE(platform::FileExists(app_ / "ParaFile/Config.ini"));
    EXPECT_EQ(reports_, 1);
    std::raise(SIGTERM);
    ASSERT_TRUE(PumpUntil([&] { return closes == 2; }));
    std::raise(SIGINT);
    ASSERT_TRUE(PumpUntil([&] { return closes == 3; }));
    QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection);
    EXPECT_EQ(reports_, 1);
}

// The session manager asks for the state at checkpoints and before a logout
// that may still be cancelled: the lists are written, and the program runs on
// in the tray until the session really ends it.
TEST_F(WindowTest, TheSessionsSaveRequestsSaveAndTheProgramRunsOn) {
    ASSERT_TRUE(Start());
    Form().MinimizeToTray();
    auto* manager = qApp->findChild<QSessionManager*>();
    ASSERT_NE(manager, nullptr);
    int closes = 0;
    shell::SessionEnd end([&] { ++closes; }, [&] { Form().SaveNow(); }, [&] { Form().Shutdown(); });
    const std::string current = app_ / "ParaFile/Current.btd";
    using Request = void (QGuiApplication::*)(QSessionManager&);
    for (Request request :
         {&QGuiApplication::commitDataRequest, &QGuiApplication::saveStateRequest}) {
        const std::string title =
            request == &QGuiApplication::commitDataRequest ? "commit" : "save";
        {
            std::lock_guard lock(records::TaskLock());
            State().Lists->CurrentList.push_back(records::NewLocalFileLine("/d/" + title, 1));
        }
        (qApp->*request)(*manager);
        EXPECT_NE(test::ReadFile(current).find("/d/" + title), std::string::npos) << title;
        EXPECT_FALSE(Form().ShutDown()) << title;
        EXPECT_TRUE(Form().InTray()) << title;
    }
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(reports_, 0);
    // The session's end: the application quits, and the shutdown runs once.
    QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection);
    EXPECT_TRUE(Form().ShutDown());
    EXPECT_EQ(reports_, 1);
}

TEST_F(WindowTest, QuittingWithoutACloseStillSaves) {
    ASSERT_TRUE(Start());
    shell::SessionEnd end([] {}, [] {}, [&] { Form().Shutdown(); });
    QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection);
    EXPECT_TRUE(platform::FileExists(app_ / "ParaFile/Current.btd"));
    EXPECT_EQ(reports_, 1);
}

// The real program, ended by SIGHUP as a closing terminal or session ends it.
TEST(ProgramProcess, SighupEndsTheRunWithItsStateSaved) {
    test::TempDir app, home, run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KEST_APPDIR", QString::fromStdString(app.Path()));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(run.Path()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(home / "config"));
    env.insert("XDG_DATA_HOME", QString::fromStdString(home / "data"));
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(TUMOLI_BINARY, {});
    ASSERT_TRUE(first.waitForStarted());
    // The first listens on its channel before it makes its browser profile;
    // a second start then returns once the first took its argument in its
    // event loop: by then the first is fully up.
    ASSERT_TRUE(PumpUntil([&] { return platform::DirectoryExists(app / "Browser"); }, 15000));
    const bool handedOver =
        SecondStart({"1kestdown:bnone"}, env) == 0 && first.state() == QProcess::Running;
    ASSERT_TRUE(handedOver);
    EXPECT_FALSE(platform::FileExists(app / "ParaFile/Config.ini"));
    ::kill(static_cast<pid_t>(first.processId()), SIGHUP);
    const bool ended = PumpUntil([&] { return first.state() == QProcess::NotRunning; }, 20000);
    if (!ended) {
        first.kill();
        first.waitForFinished(2000);
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(platform::FileExists(app / "ParaFile/Config.ini"));
    EXPECT_TRUE(platform::FileExists(app / "ParaFile/Current.btd"));
}

// The address probe of a link waits for a slow server with the window's
// events running: the window keeps painting and its timers keep firing. A
// link arriving meanwhile waits its turn.
TEST_F(WindowTest, TheWindowStaysAliveWhileALinksAddressIsProbed) {
    std::atomic<bool> probed{false}, ticked{false};
    test::ScriptedServer slow([&](test::ScriptedConnection& c, int) {
        c.ReadHead();
        probed = true;
        // Answers only once the window showed it was alive meanwhile.
        for (int i = 0; i < 1000 && !ticked; ++i)
            c.WaitForPeerClose(10);
        c.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        c.Close();
    });
    ASSERT_TRUE(Start());
    const std::string note = app_ / "TmpFile/Note.vnt";
    bool noteBeforeBox = true;
    Form().Port().AnswerBoxesWith([&](std::string_view text, std::string_view, port::BoxButtons) {
        noteBeforeBox = platform::FileExists(note);
        boxes_.emplace_back(text);
        return port::BoxAnswer::Ok;
    });
    // While the probe waits: a second link arrives, and its Timer2 tick
    // comes and goes before the server answers.
    bool queued = false;
    QTimer alive;
    QObject::connect(&alive, &QTimer::timeout, [&] {
        if (!probed || ticked) return;
        if (!queued) {
            queued = true;
            Form().ReceiveLink("kestdown:" + QByteArray("btextnext").toBase64().toStdString());
        } else if (!Form().NamedTimer(tumoli::port::WindowTimer::HandleLink)->isActive()) {
            ticked = true;
        }
    });
    alive.start(20);
    Form().ReceiveLink("kestdown:bdown&durl=" + slow.Url("/a.mp3") + "&iurl=&name=n&iico=");
    ASSERT_TRUE(PumpUntil([&] { return !boxes_.empty(); }, 20000));
    EXPECT_TRUE(ticked);
    // 404: nothing to download.
    EXPECT_EQ(boxes_, std::vector<std::string>{"网址链接无法下载"});
    // The second link came during the first one's probe and ran after it.
    EXPECT_TRUE(PumpUntil([&] { return platform::FileExists(note); }));
    EXPECT_FALSE(noteBeforeBox);
}

TEST_F(WindowTest, WithoutATrayMinimisingGoesToTheTaskbar) {
    ASSERT_TRUE(Start());
    Form().Tray().OverrideAvailable(false);
    Form().findChild<QPushButton*>("btn_min")->click();
    EXPECT_TRUE(PumpUntil([&] { return Form().isMinimized(); }));
    EXPECT_FALSE(Form().InTray());
    EXPECT_FALSE(Form().isHidden()); // still on the taskbar
    // A link brings it back.
    Form().ReceiveLink("kestdown:bnone");
    EXPECT_TRUE(PumpUntil([&] { return !Form().isMinimized(); }));
    EXPECT_TRUE(Form().isVisible());
}

TEST_F(WindowTest, AMaximisedWindowComesBackMaximised) {
    ASSERT_TRUE(Start());
    Form().showMaximized();
    ASSERT_TRUE(PumpUntil([&] { return Form().isMaximized(); }));
    Form().findChild<QPushButton*>("btn_min")->click();
    EXPECT_TRUE(Form().InTray());
    Form().RestoreFromTray();
    EXPECT_TRUE(PumpUntil([&] { return Form().isMaximized(); }));
    // Minimised by the window manager, it goes to the tray all the same.
    Form().showMinimized();
    ASSERT_TRUE(PumpUntil([&] { return Form().InTray(); }));
    Form().RestoreFromTray();
    EXPECT_TRUE(PumpUntil([&] { return Form().isMaximized() && Form().isVisible(); }));
    // A normal window stays normal.
    Form().showNormal();
    ASSERT_TRUE(PumpUntil([&] { return !Form().isMaximized(); }));
    Form().MinimizeToTray();
    Form().RestoreFromTray();
    EXPECT_FALSE(Form().isMaximized());
}

TEST(TitleButtons, EachTakesItsOwnFifteenPixels) {
    shell::TitleBar bar(nullptr);
    bar.resize(1000, shell::TitleBar::kHeight);
    bar.show();
    std::vector<QRect> areas;
    for (const char* name : {"btn_menu", "btn_min", "btn_max", "btn_exit"}) {
        const QRect r = bar.findChild<QPushButton*>(name)->geometry();
        EXPECT_EQ(r.width(), 15) << name;
        for (const QRect& other : areas)
            EXPECT_FALSE(r.intersects(other)) << name;
        areas.push_back(r);
    }
    // A press in the middle of each lands on that button.
    EXPECT_EQ(bar.childAt(areas[1].center()), bar.findChild<QPushButton*>("btn_min"));
    EXPECT_EQ(bar.childAt(areas[2].center()), bar.findChild<QPushButton*>("btn_max"));
}

// Only the focused row is painted in the focused colour; the other selected
// rows of an active window get the plain selection colour.
TEST(RowDrawing, OnlyTheFocusedRowGetsTheFocusedColour) {
    QStandardItemModel model;
    model.appendRow(new QStandardItem("铃声\r\n1K    待发送"));
    shell::FileRowDelegate delegate(true);
    const auto background = [&](QStyle::State state) {
        QImage image(200, 34, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 200, 34);
        option.state = state;
        delegate.paint(&painter, option, model.index(0, 0));
        painter.end();
        return QColor(image.pixel(150, 10));
    };
    const QStyle::State selected = QStyle::State_Selected | QStyle::State_Active;
    EXPECT_EQ(background(selected), QColor(229, 236, 248));
    EXPECT_EQ(background(selected | QStyle::State_HasFocus), QColor(180, 240, 200));
}

TEST(RowDrawing, PhoneNamesAreCutLikeFileNames) {
    shell::BluetoothPage page(nullptr);
    const std::string name = "我的诺基亚手机N73音乐版本";
    page.ShowPhones({"0(00:1A:2B:3C:4D:5E)" + name, "0(00:1A:2B:3C:4D:5F)N73"}, "");
    auto* list = page.findChild<QListView*>("lv_BtDev");
    auto* delegate = static_cast<shell::FileRowDelegate*>(list->itemDelegate());
    const QModelIndex first = list->model()->index(0, 0);
    EXPECT_EQ(delegate->FirstLine(first).toStdString(), records::DrawnFirstLine(name));
    EXPECT_TRUE(delegate->FirstLine(first).endsWith(".."));
    EXPECT_EQ(delegate->SecondLine(first), "(00:1A:2B:3C:4D:5E)");
    EXPECT_EQ(delegate->FirstLine(list->model()->index(1, 0)), "N73");
}

// The windows links open: whichever way they go, the main window is usable
// again.
TEST_F(WindowTest, TheWindowManagerClosingADialogGivesTheMainWindowBack) {
    ASSERT_TRUE(Start());
    auto* down = program_->SecondaryWindows.NewDown.get();
    auto* web = program_->SecondaryWindows.NewWeb.get();
    Form().Links().OpenDownloadDialog({"http://x/a.mp3", "http://x/i", "名字", "http://x/c.gif"});
    ASSERT_TRUE(down->isVisible());
    EXPECT_FALSE(Form().isEnabled());
    // Enter confirms, wherever the user starts: the focus is on 确认.
    EXPECT_TRUE(
        PumpUntil([&] { return down->focusWidget() == down->findChild<QPushButton*>("btn_OK"); }));
    down->close(); // as the window manager closes it
    EXPECT_FALSE(down->isVisible());
    EXPECT_TRUE(Form().isEnabled());
    for (const char* edit : {"edt_url", "edt_remark", "edt_infourl", "edt_iconUrl"})
        EXPECT_EQ(down->findChild<QLineEdit*>(edit)->text(), "") << edit;

    Form().Links().ShowInfoPage(portal_->Url("/detail.html"));
    ASSERT_TRUE(web->isVisible());
    EXPECT_FALSE(Form().isEnabled());
    // A download order hides the pop-up browser and opens the dialog: the
    // main window waits for both.
    Form().Links().HidePopupBrowser();
    Form().Links().OpenTextDialog("你好");
    EXPECT_FALSE(web->isVisible());
    EXPECT_FALSE(Form().isEnabled());
    EXPECT_TRUE(down->OnTextPage());
    EXPECT_EQ(down->findChild<QPlainTextEdit*>("mmo_text")->toPlainText(), "你好");
    EXPECT_TRUE(down->findChild<QLineEdit*>("edt_txtname")->text().startsWith("Note"));
    down->hide();
    EXPECT_TRUE(Form().isEnabled());
    EXPECT_FALSE(down->OnTextPage()); // back on the address page
}

TEST_F(WindowTest, TheNewTaskDialogConfirmsItsPages) {
    ASSERT_TRUE(Start());
    auto* down = program_->SecondaryWindows.NewDown.get();
    const auto button = [&](const char* name) { return down->findChild<QPushButton*>(name); };
    // No address: told so, and the dialog stays.
    Form().Links().OpenDownloadDialog({});
    button("btn_OK")->click();
    EXPECT_EQ(boxes_, std::vector<std::string>{"网址错误"});
    EXPECT_TRUE(down->isVisible());
    // btn_BtStatus is the check box's label; confirming keeps its state.
    EXPECT_TRUE(down->findChild<QCheckBox*>("cb_defaultDown")->isChecked());
    button("btn_BtStatus")->click();
    EXPECT_FALSE(down->findChild<QCheckBox*>("cb_defaultDown")->isChecked());
    button("btn_cancel")->click();
    EXPECT_TRUE(State().Settings.DefaultDownFlag); // cancelled: unchanged
    EXPECT_TRUE(Form().isEnabled());

    // The text page: a vNote named by the user.
    Form().Links().OpenTextDialog("Hi");
    down->findChild<QRadioButton*>("rb_vnt")->setChecked(true);
    down->findChild<QLineEdit*>("edt_txtname")->setText("greeting");
    button("btn_OK")->click();
    EXPECT_FALSE(down->isVisible());
    EXPECT_EQ(test::ReadFile(app_ / "TmpFile/greeting.vnt"),
              "BEGIN:VNOTE\r\nVERSION:1.1\r\nBODY:Hi\r\nEND:VNOTE\r\n");
    EXPECT_EQ(Record().State, records::fsToSend);

    // The folder list ends in Config.ini.
    auto* folders = down->findChild<QComboBox*>("cb_folderPath");
    ASSERT_EQ(folders->count(), 1);
    EXPECT_EQ(folders->itemText(0).toStdString(), Downloads());
    folders->insertItem(0, QString::fromStdString(app_ / "mine/"));
    Form().close();
    EXPECT_NE(test::ReadFile(app_ / "ParaFile/Config.ini")
                  .find("DownloadPaths=" + app_.Path() + "mine/|" + Downloads() + "|"),
              std::string::npos);
}

// The probe keeps events running, so 确认 can be pressed again meanwhile:
// the address is still ordered once.
TEST_F(WindowTest, ASecondConfirmDuringTheProbeOrdersNothingMore) {
    ProbeHoldingServer slow;
    std::atomic<bool>&probed = slow.Probed, &pressedAgain = slow.Released;
    test::ScriptedServer& server = slow.Server;
    ASSERT_TRUE(Start());
    auto* down = program_->SecondaryWindows.NewDown.get();
    auto* ok = down->findChild<QPushButton*>("btn_OK");
    Form().Links().OpenDownloadDialog({server.Url("/once.mp3"), "", "", ""});
    QTimer again;
    QObject::connect(&again, &QTimer::timeout, [&] {
        if (!probed || pressedAgain) return;
        ok->click();
        pressedAgain = true;
    });
    again.start(20);
    ok->click();
    ASSERT_TRUE(WaitForState(records::fsToSend));
    EXPECT_TRUE(pressedAgain);
    int heads = 0;
    for (const auto& h : server.Heads())
        heads += h.rfind("HEAD", 0) == 0;
    EXPECT_EQ(heads, 1);
    EXPECT_EQ(State().Lists->CurrentList.size(), 1u);
    EXPECT_TRUE(boxes_.empty()); // no "already listed" question either
    EXPECT_FALSE(down->isVisible());
}

// 取消 while 确认 waits for a slow server's answer to the probe: the dialog
// goes at once, and with it the order. The answer that comes afterwards
// starts nothing.
TEST_F(WindowTest, CancellingDuringTheProbeStartsNothing) {
    ProbeHoldingServer slow;
    std::atomic<bool>&probed = slow.Probed, &cancelled = slow.Released;
    test::ScriptedServer& server = slow.Server;
    ASSERT_TRUE(Start());
    auto* down = program_->SecondaryWindows.NewDown.get();
    bool confirmDone = false;
    QObject::connect(down, &shell::TnewDown::ConfirmDone, [&] { confirmDone = true; });
    Form().Links().OpenDownloadDialog({server.Url("/never.mp3"), "", "", ""});
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&] {
        if (!probed || cancelled) return;
        down->findChild<QPushButton*>("btn_cancel")->click();
        cancelled = true;
    });
    press.start(20);
    down->findChild<QPushButton*>("btn_OK")->click();
    ASSERT_TRUE(PumpUntil([&] { return confirmDone; }));
    EXPECT_TRUE(cancelled.load());
    EXPECT_FALSE(down->isVisible());
    EXPECT_TRUE(Form().isEnabled());
    EXPECT_TRUE(boxes_.empty());
    EXPECT_TRUE(State().Lists->CurrentList.empty());
    EXPECT_EQ(State().Tasks.Running(), 0u);
    const auto heads = server.Heads();
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].rfind("HEAD ", 0), 0u);
}

// A link that asks for the dialog while 确认 probes the last order's address
// is not filled into the dialog that is about to close: the dialog opens for
// it once the order was taken.
TEST_F(WindowTest, ALinkArrivingWhileTheDialogConfirmsOpensItAfterwards) {
    ProbeHoldingServer holding;
    std::atomic<bool>&probed = holding.Probed, &arrived = holding.Released;
    test::ScriptedServer& slow = holding.Server;
    test::ScriptedServer other([&](test::ScriptedConnection& c, int) {
        c.ReadHead();
        c.Send("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nxyz");
        c.Close();
    });
    ASSERT_TRUE(Start());
    State().Settings.DefaultDownFlag = false;
    auto* down = program_->SecondaryWindows.NewDown.get();
    auto* url = down->findChild<QLineEdit*>("edt_url");
    Form().Links().OpenDownloadDialog({slow.Url("/first.mp3"), "", "", ""});
    // While the probe waits: the second link comes, and its Timer2 tick has
    // handled it before the server answers.
    bool sent = false;
    QTimer link;
    QObject::connect(&link, &QTimer::timeout, [&] {
        if (!probed || arrived) return;
        if (!sent) {
            sent = true;
            Form().ReceiveLink("kestdown:bdown&durl=" + other.Url("/second.mp3") +
                               "&iurl=&name=second&iico=");
        } else if (!Form().NamedTimer(tumoli::port::WindowTimer::HandleLink)->isActive() &&
                   State().PendingLinks.Empty()) {
            arrived = true;
        }
    });
    link.start(20);
    down->findChild<QPushButton*>("btn_OK")->click();
    ASSERT_TRUE(WaitForState(records::fsToSend));
    EXPECT_TRUE(arrived.load());
    EXPECT_EQ(Record().DownUrl, slow.Url("/first.mp3"));
    ASSERT_TRUE(down->isVisible());
    EXPECT_EQ(url->text().toStdString(), other.Url("/second.mp3"));
    EXPECT_EQ(down->findChild<QLineEdit*>("edt_remark")->text(), "second");
    EXPECT_FALSE(Form().isEnabled());
    down->hide();
    EXPECT_TRUE(Form().isEnabled());
}

TEST_F(WindowTest, PagesOfThePopupBrowserAndTheSideBrowserGetNoRightClicks) {
    ASSERT_TRUE(Start());
    auto* web = program_->SecondaryWindows.NewWeb.get();
    Form().Links().ShowInfoPage(portal_->Url("/detail.html"));
    QWebEngineView* view = web->Browser();
    ASSERT_TRUE(WaitLoaded(view));
    Evaluate(view, "window.presses = []; document.addEventListener('mousedown',"
                   " function(e) { window.presses.push(e.button); }); 1");
    QTest::mouseClick(view->focusProxy(), Qt::RightButton, {}, QPoint(100, 100));
    QTest::mouseDClick(view->focusProxy(), Qt::RightButton, {}, QPoint(100, 100));
    // A loaded machine may drop a click sent before the page takes input:
    // left clicks go on until one arrives; no right click may have.
    EXPECT_TRUE(PumpUntil([&] {
        QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, QPoint(100, 100));
        return Evaluate(view, "window.presses.length").toInt() > 0;
    }));
    EXPECT_TRUE(QRegularExpression("^0(,0)*$")
                    .match(Evaluate(view, "window.presses.join(',')").toString())
                    .hasMatch());
    // The page never keeps the focus: the window's Escape always works.
    EXPECT_TRUE(PumpUntil([&] { return !view->focusProxy()->hasFocus(); }));
}
