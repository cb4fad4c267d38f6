// The portal in a real browser page, end to end: what a user clicks becomes
// a download task, a note, listed files or a page, and what it downloads is
// in the downloads folder and, after the shutdown, in Current.btd.

#include "download/tasks/task_texts.h"
#include "platform/code_page.h"
#include "platform/file_io.h"
#include "portal_fixture.h"
#include "records/file_lists.h"
#include "records/locks.h"
#include "second_start.h"
#include "shell/file_lists_pane.h"
#include "shell/popup_catcher.h"
#include "shell/portal_links.h"
#include "shell/portal_page.h"
#include "shell/portal_tabs.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QWebEngineView>
#include <mutex>

using namespace tumoli;
using namespace tumoli::gui_test;

TEST_F(PortalTest, ACommandLinkClickedInATabEndsAsAFileReadyToSend) {
    ASSERT_TRUE(Start());
    QWebEngineView* tab = Tab(0);
    const QUrl page = tab->url();
    EXPECT_EQ(Form().Tabs().tabText(0), "Tumol.. ");
    ASSERT_TRUE(Click(tab, "down"));

    // Downloading, with its percentage in the row.
    ASSERT_TRUE(PumpUntil([&] { return Row(0).contains("%"); }, 15000)) << Row(0).toStdString();
    EXPECT_TRUE(Row(0).startsWith("春天的旋律\r\n")) << Row(0).toStdString();
    EXPECT_TRUE(Row(0).contains("下载 ")) << Row(0).toStdString();
    EXPECT_EQ(Record().State, records::fsDownloading);

    // Ready to send, with its size and its icon.
    ASSERT_TRUE(WaitForState(records::fsToSend));
    const records::TFileInfo r = Record();
    EXPECT_EQ(r.LocalPath, Downloads() + "ring.mp3");
    EXPECT_EQ(r.SizeText, download::TaskSizeText(256000));
    EXPECT_EQ(r.InfoUrl, portal_->Url("/detail.html"));
    EXPECT_TRUE(platform::FileExists(r.IconPath)) << r.IconPath;
    EXPECT_EQ(test::ReadFile(r.LocalPath), portal_->File("ring.mp3"));
    auto& rows = Form().Lists().Model(port::FileView::Current);
    ASSERT_TRUE(PumpUntil([&] { return Row(0).endsWith("待发送"); })) << Row(0).toStdString();
    EXPECT_EQ(Row(0), QString::fromStdString("春天的旋律\r\n" + r.SizeText + "    待发送"));
    EXPECT_EQ(rows.data(rows.index(0), shell::FileListModel::ThumbnailRole).toString(),
              QString::fromStdString(r.IconPath));
    // The page stayed where it was: a command link is no place to go.
    EXPECT_EQ(tab->url(), page);

    std::string line;
    {
        std::lock_guard lock(records::TaskLock());
        line = State().Lists->CurrentList.at(0);
    }
    Form().close();
    EXPECT_EQ(test::ReadFile(app_ / "ParaFile/Current.btd"), platform::Utf8ToGbk(line + "\r\n"));
    EXPECT_EQ(reports_, 1);
}

TEST_F(PortalTest, ADownloadLinkIsInterceptedAndAPageBehindDownGetsATab) {
    ASSERT_TRUE(Start());
    QWebEngineView* tab = Tab(0);
    const QUrl page = tab->url();
    // A link ending in a download suffix, in any letter case: a task, not a
    // navigation.
    ASSERT_TRUE(Click(tab, "mp3"));
    ASSERT_TRUE(WaitForState(records::fsToSend));
    EXPECT_EQ(Record().LocalPath, Downloads() + "Song.MP3");
    EXPECT_EQ(test::ReadFile(Downloads() + "Song.MP3"), portal_->File("Song.MP3"));
    EXPECT_EQ(tab->url(), page);
    EXPECT_EQ(Form().Tabs().count(), 1);

    // "/down" in the address makes it a candidate too; the probe finds a page,
    // which opens in a tab of its own.
    ASSERT_TRUE(Click(tab, "downpage"));
    ASSERT_TRUE(PumpUntil([&] { return Form().Tabs().count() == 2; }));
    EXPECT_TRUE(WaitUrl(Tab(1), portal_->Url("/down/frame.html")));
    EXPECT_TRUE(PumpUntil([&] { return Form().Tabs().tabText(1) == "框架   "; }));
    EXPECT_EQ(tab->url(), page);
    EXPECT_EQ(State().Lists->CurrentList.size(), 1u);
}

// A file the tab's own rules let through (no suffix, no "/down") is still no
// page: the browser's download becomes a task, and so does a tab opened on a
// download, whose first load is never intercepted.
TEST_F(PortalTest, DownloadsThePageStartsBecomeTasks) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Click(Tab(0), "bin"));
    ASSERT_TRUE(WaitForState(records::fsToSend));
    EXPECT_EQ(Record().LocalPath, Downloads() + "data.bin");
    EXPECT_EQ(test::ReadFile(Downloads() + "data.bin"), portal_->File("data.bin"));

    Form().Tabs().OpenTab(QUrl(QString::fromStdString(portal_->Url("/files/game.jar"))));
    ASSERT_TRUE(WaitForState(records::fsToSend, 1));
    EXPECT_EQ(test::ReadFile(Downloads() + "game.jar"), portal_->File("game.jar"));
    // Nothing of it went through the browser's own downloads.
    EXPECT_EQ(State().Lists->CurrentList.size(), 2u);
}

TEST_F(PortalTest, AFrameLoadingItsOwnDocumentIsNeverIntercepted) {
    ASSERT_TRUE(Start());
    QWebEngineView* tab = Tab(0);
    Evaluate(tab, "var f = document.createElement('iframe'); f.id = 'frame';"
                  "f.src = '/down/frame.html'; document.body.appendChild(f); 1");
    EXPECT_TRUE(PumpUntil([&] {
        return Evaluate(tab, "(function(){var d = document.getElementById('frame')"
                             ".contentDocument; return d ? d.title : '';})()")
                   .toString() == "框架";
    }));
    EXPECT_EQ(Form().Links().ProbesRunning(), 0);
    EXPECT_TRUE(State().PendingTabs.Empty());
    EXPECT_EQ(Form().Tabs().count(), 1);
    EXPECT_TRUE(State().Lists->CurrentList.empty());
}

TEST_F(PortalTest, WithoutDefaultDownFlagTheLinkOpensTheNewTaskDialog) {
    ASSERT_TRUE(Start());
    State().Settings.DefaultDownFlag = false;
    auto* dialog = program_->SecondaryWindows.NewDown.get();
    ASSERT_TRUE(Click(Tab(0), "down2"));
    ASSERT_TRUE(PumpUntil([&] { return dialog->isVisible(); }));
    const auto field = [&](const char* name) {
        return dialog->findChild<QLineEdit*>(name)->text().toStdString();
    };
    EXPECT_EQ(field("edt_url"), portal_->Url("/files/game.jar"));
    EXPECT_EQ(field("edt_remark"), "贪吃蛇");
    EXPECT_EQ(field("edt_infourl"), portal_->Url("/detail.html"));
    EXPECT_FALSE(dialog->findChild<QCheckBox*>("cb_defaultDown")->isChecked());
    EXPECT_FALSE(Form().isEnabled());
    EXPECT_TRUE(State().Lists->CurrentList.empty());

    dialog->findChild<QPushButton*>("btn_OK")->click();
    ASSERT_TRUE(WaitForState(records::fsToSend));
    EXPECT_EQ(Record().Title, "贪吃蛇");
    EXPECT_EQ(test::ReadFile(Downloads() + "game.jar"), portal_->File("game.jar"));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(Form().isEnabled());
    EXPECT_FALSE(State().Settings.DefaultDownFlag);
    EXPECT_EQ(field("edt_url"), ""); // cleared on the way out
}

namespace {
std::string Base64(const std::string& bytes) {
    return QByteArray::fromStdString(bytes).toBase64().toStdString();
}
std::string QuotedPrintable(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes)
        out += "=" + QByteArray(1, static_cast<char>(c)).toHex().toUpper().toStdString();
    return out;
}
} // namespace

TEST_F(PortalTest, TextLinksBecomeNotesInBothForms) {
    ASSERT_TRUE(Start());
    const std::string wish = "一段送给朋友的祝福：新年快乐！";
    // A link a page loads as a picture is no click: it orders nothing.
    Evaluate(Tab(0), QString::fromStdString("var i = document.createElement('img'); i.src = "
                                            "'kestdown:" +
                                            Base64("btextnot clicked") +
                                            "'; document.body.appendChild(i); 1"));
    ASSERT_TRUE(Click(Tab(0), "text")); // vNote by default
    const std::string tmp = app_ / "TmpFile/";
    ASSERT_TRUE(PumpUntil([&] { return platform::FileExists(tmp + "Note.vnt"); }));
    EXPECT_EQ(test::ReadFile(tmp + "Note.vnt"),
              "BEGIN:VNOTE\r\nVERSION:1.1\r\nBODY;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:" +
                  QuotedPrintable(wish) + "\r\nEND:VNOTE\r\n");
    Form().ReceiveLink("kestdown:" + Base64("btextHi"));
    ASSERT_TRUE(PumpUntil([&] { return platform::FileExists(tmp + "Note(2).vnt"); }));
    EXPECT_EQ(test::ReadFile(tmp + "Note(2).vnt"),
              "BEGIN:VNOTE\r\nVERSION:1.1\r\nBODY:Hi\r\nEND:VNOTE\r\n");

    State().Settings.DefaultTextType = true; // plain text
    const std::string poem = "床前明月光，\r\n疑是地上霜。";
    Form().ReceiveLink("kestdown:" + Base64("btextHappy New Year!"));
    Form().ReceiveLink("kestdown:" + Base64("btext" + poem));
    ASSERT_TRUE(PumpUntil([&] { return platform::FileExists(tmp + "Note(2).txt"); }));
    EXPECT_EQ(test::ReadFile(tmp + "Note.txt"), "Happy New Year!\r\n");
    EXPECT_EQ(test::ReadFile(tmp + "Note(2).txt"), platform::Utf8ToGbk(poem) + "\r\n");

    // Each is ready to send, in the order the links came.
    ASSERT_EQ(State().Lists->CurrentList.size(), 4u);
    const char* files[] = {"Note.vnt", "Note(2).vnt", "Note.txt", "Note(2).txt"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Record(i).LocalPath, tmp + files[i]);
        EXPECT_EQ(Record(i).State, records::fsToSend);
    }
}

TEST_F(PortalTest, FileLinksListLocalFilesAskingFirstFromOutsideThePortal) {
    ASSERT_TRUE(Start());
    const std::string local = portal_->LocalFolder();
    ASSERT_TRUE(Click(Tab(0), "file"));
    ASSERT_TRUE(
        PumpUntil([&] { return Form().Lists().Model(port::FileView::Current).rowCount() == 2; }));
    EXPECT_EQ(Record(0).LocalPath, local + "a.mp3");
    EXPECT_EQ(Record(1).LocalPath, local + "b.jar");
    EXPECT_EQ(Record(1).State, records::fsToSend);
    EXPECT_TRUE(boxes_.empty()); // the portal's own page is not asked

    // The same from outside: the user is asked, and No adds nothing.
    Form().ReceiveLink("kestdown:bfile" + local + "a.mp3<");
    ASSERT_TRUE(PumpUntil([&] { return boxes_.size() == 1; }));
    EXPECT_EQ(boxes_[0], app::AddFilesQuestion(1));
    answer_ = port::BoxAnswer::Yes;
    Form().ReceiveLink("kestdown:bfile" + local + "b.jar<");
    ASSERT_TRUE(PumpUntil([&] { return State().Lists->CurrentList.size() == 3; }));
    EXPECT_EQ(Record(2).LocalPath, local + "b.jar");
}

// A command link opened as a pop-up counts as coming from the frame that
// opened it: another site's frame inside a portal page is not the portal.
TEST_F(PortalTest, ACommandLinkPopupComesFromTheFrameThatOpenedIt) {
    ASSERT_TRUE(Start());
    const QString link =
        QString::fromStdString("kestdown:bfile" + portal_->LocalFolder() + "a.mp3<");
    const auto inForeignFrame = [](const QString& script) {
        return "var f = document.createElement('iframe'); f.src = 'data:text/html,<script>" +
               script + "</script>'; document.body.appendChild(f); 1";
    };
    struct Case {
        const char* name;
        QString script;
        bool asked;
    };
    const Case cases[] = {
        {"the portal's page", "window.open('" + link + "'); 1", false},
        {"a foreign frame", inForeignFrame("window.open(\"" + link + "\")"), true},
        {"a foreign frame's empty pop-up",
         inForeignFrame("var w = window.open(\"\"); w.location.href = \"" + link + "\""), true},
    };
    for (const Case& c : cases) {
        boxes_.clear();
        const size_t rows = State().Lists->CurrentList.size();
        Evaluate(Tab(0), c.script);
        ASSERT_TRUE(PumpUntil([&] {
            return !boxes_.empty() || State().Lists->CurrentList.size() > rows;
        })) << c.name;
        EXPECT_EQ(boxes_.size(), c.asked ? 1u : 0u) << c.name;
        // Asked and answered No: nothing is listed.
        EXPECT_EQ(State().Lists->CurrentList.size(), c.asked ? rows : rows + 1) << c.name;
        EXPECT_TRUE(PumpUntil([&] { return Form().Popups().HiddenPages() == 0; })) << c.name;
    }
}

TEST_F(PortalTest, InfoLinksAndDetailsPopupsShowThePopupBrowserUntilEscape) {
    ASSERT_TRUE(Start());
    auto* web = program_->SecondaryWindows.NewWeb.get();
    auto* caption = web->findChild<QPushButton*>("btn_caption");
    for (const char* link : {"info", "popup"}) {
        ASSERT_TRUE(Click(Tab(0), link)) << link;
        ASSERT_TRUE(PumpUntil([&] { return web->isVisible(); })) << link;
        EXPECT_FALSE(Form().isEnabled());
        // The page and its title as the caption (the blank page the last
        // close loaded may still be on its way out).
        EXPECT_TRUE(PumpUntil([&] {
            return caption->text() == "详细信息页" &&
                   web->Browser()->url().toString().startsWith(
                       QString::fromStdString(portal_->Url("/detail.html")));
        })) << link
            << " " << caption->text().toStdString() << " "
            << web->Browser()->url().toString().toStdString();
        web->activateWindow();
        QTest::keyClick(web, Qt::Key_Escape);
        EXPECT_FALSE(web->isVisible()) << link;
        EXPECT_TRUE(Form().isEnabled());
        EXPECT_TRUE(PumpUntil([&] { return web->Browser()->url() == QUrl("about:blank"); }));
    }
    EXPECT_EQ(Form().Tabs().count(), 1);
}

TEST_F(PortalTest, PopupsOpenTabsOrHandTheirLinkOver) {
    ASSERT_TRUE(Start());
    QWebEngineView* tab = Tab(0);
    ASSERT_TRUE(Click(tab, "newpage"));
    ASSERT_TRUE(PumpUntil([&] { return Form().Tabs().count() == 2; }))
        << Form().Links().ProbesRunning() << " " << State().PendingTabs.Size() << " "
        << Form().NamedTimer(tumoli::port::WindowTimer::OpenPendingTab)->isActive();
    EXPECT_TRUE(WaitUrl(Tab(1), portal_->Url("/books.html")));
    EXPECT_TRUE(PumpUntil([&] { return Form().Tabs().tabText(1) == "电子书   "; }));

    // A script's empty window, sent somewhere afterwards.
    Form().Tabs().setCurrentIndex(0);
    Evaluate(tab, "var w = window.open(''); w.location.href = '" +
                      QString::fromStdString(portal_->Url("/detail.html?from=script")) + "'; 1");
    auto* web = program_->SecondaryWindows.NewWeb.get();
    ASSERT_TRUE(PumpUntil([&] { return web->isVisible(); }));
    web->hide();
    EXPECT_TRUE(PumpUntil([&] { return Form().Popups().HiddenPages() == 0; }));

    // A command link in a new window is a click on it.
    ASSERT_TRUE(Click(tab, "kestpopup"));
    ASSERT_TRUE(WaitForState(records::fsToSend));
    EXPECT_EQ(Record().Title, "popup");
    EXPECT_EQ(Form().Tabs().count(), 2);
}

TEST_F(PortalTest, TheMenuOpensHelpAndFeedbackTabsThatCloseByTheirPicture) {
    ASSERT_TRUE(Start());
    auto& tabs = Form().Tabs();
    auto* menu = Form().findChild<QMenu*>("PopupMenu1");
    menu->findChild<QAction*>("mi_feedback")->trigger();
    ASSERT_EQ(tabs.count(), 2);
    EXPECT_TRUE(WaitUrl(Tab(1), portal_->Url("/feedback.php")));
    EXPECT_TRUE(PumpUntil([&] { return tabs.tabText(1) == "提建议   "; }));
    // F1 in the main window is "帮助..".
    Form().activateWindow();
    QTest::keyClick(&Form(), Qt::Key_F1);
    ASSERT_EQ(tabs.count(), 3);
    EXPECT_TRUE(WaitUrl(Tab(2), portal_->Url("/forumdisplay.php?fid=15")));

    // Only the active tab shows its close picture, and never the first.
    const auto picture = [&](int i) { return tabs.tabBar()->tabButton(i, QTabBar::RightSide); };
    ASSERT_TRUE(picture(2));
    EXPECT_TRUE(picture(2)->isVisible());
    EXPECT_TRUE(!picture(1) || !picture(1)->isVisible());
    EXPECT_EQ(picture(0), nullptr);
    qobject_cast<QToolButton*>(picture(2))->click();
    EXPECT_TRUE(Form().NamedTimer(tumoli::port::WindowTimer::CloseActiveTab)->isActive());
    ASSERT_TRUE(PumpUntil([&] { return tabs.count() == 2; }));
    EXPECT_TRUE(WaitUrl(Tab(1), portal_->Url("/feedback.php")));

    // The control's own close button; the only tab goes home instead.
    auto* close = Form().findChild<QPushButton*>("btn_tabclose");
    close->click();
    ASSERT_EQ(tabs.count(), 1);
    Tab(0)->load(QUrl(QString::fromStdString(portal_->Url("/books.html"))));
    ASSERT_TRUE(PumpUntil([&] { return tabs.tabText(0) == "电子书   "; }));
    close->click();
    EXPECT_EQ(tabs.count(), 1);
    EXPECT_TRUE(PumpUntil([&] { return tabs.tabText(0) == "Tumol.. "; }));
}

TEST_F(PortalTest, ThePagesCookiesReachTheDownloadEngine) {
    ASSERT_TRUE(Start());
    Evaluate(Tab(0), "document.cookie = 'sid=abc123; path=/'; 1");
    auto& jar = program_->Browser->Cookies();
    const std::string url = portal_->Url("/files/game.jar");
    EXPECT_TRUE(PumpUntil([&] { return jar.CookieFor(url) == "sid=abc123"; }))
        << jar.CookieFor(url);
    Evaluate(Tab(0), "document.cookie = 'sid=; expires=Thu, 01 Jan 1970 00:00:00 GMT; path=/'; 1");
    EXPECT_TRUE(PumpUntil([&] { return jar.CookieFor(url).empty(); }));
}

// A link clicked in another browser reaches the program as a second start of
// it, in either form the desktop may hand it over.
TEST_F(PortalTest, ASecondStartHandsItsLinkOverInEitherForm) {
    ASSERT_TRUE(Start(true));
    Form().MinimizeToTray();
    const std::string h = portal_->Url("/files/");
    EXPECT_EQ(SecondStart({QString::fromStdString("1kestdown:bdown&durl=" + h +
                                                  "game.jar&iurl=&name=贪吃蛇&iico=")}),
              0);
    EXPECT_EQ(SecondStart({QString::fromStdString("kestdown:bdown&durl=" + h +
                                                  "Song.MP3&iurl=&name=Song&iico=")}),
              0);
    ASSERT_TRUE(WaitForState(records::fsToSend, 0));
    ASSERT_TRUE(WaitForState(records::fsToSend, 1));
    EXPECT_EQ(Record(0).Title, "贪吃蛇");
    EXPECT_EQ(test::ReadFile(Record(0).LocalPath), portal_->File("game.jar"));
    EXPECT_EQ(Record(1).Title, "Song");
    EXPECT_EQ(test::ReadFile(Record(1).LocalPath), portal_->File("Song.MP3"));
    EXPECT_FALSE(Form().InTray()); // the link brought the window back
}

// A tab is named after its first HTML document; a picture shown on its own
// leaves it "载入中.. ", and links in it are not yet intercepted.
TEST_F(PortalTest, OnlyAnHtmlDocumentNamesItsTab) {
    ASSERT_TRUE(Start());
    auto& tabs = Form().Tabs();
    QWebEngineView* view =
        tabs.OpenTab(QUrl(QString::fromStdString(portal_->Url("/files/icon.bmp"))));
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    ASSERT_TRUE(PumpUntil([&] { return loaded.count() > 0; }));
    // Scripts answer in order: once this one has, the title was read too.
    EXPECT_EQ(Evaluate(view, "document.contentType").toString(), "image/bmp");
    EXPECT_EQ(tabs.tabText(1), "载入中.. ");
    EXPECT_FALSE(qobject_cast<shell::PortalPage*>(view->page())->Loaded());
    view->load(QUrl(QString::fromStdString(portal_->Url("/books.html"))));
    EXPECT_TRUE(PumpUntil([&] { return tabs.tabText(1) == "电子书   "; }));
}
