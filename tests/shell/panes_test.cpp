// The panes on their own: what each asks for, and the policies they own.

#include "gui_pump.h"
#include "shell/portal_tabs.h"
#include "shell/title_bar.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextDocument>
#include <QWebEngineView>
#include <gtest/gtest.h>

using namespace tumoli::shell;
using tumoli::gui_test::PumpUntil;

// TabCaption keeps a title of up to six characters and pads it with three spaces, while a longer
// one is cut to five characters plus ".. ". For example, the seven-character title becomes
// "七个字的长.. ", and an empty title falls back to "Pelora   ".
TEST(PortalTabs, CaptionsKeepShortTitlesAndCutLongOnes) {
    const struct {
        const char* title;
        const char* caption;
    } cases[] = {
        {"", "Pelora   "},
        {"铃声", "铃声   "},
        {"六个字的标题", "六个字的标题   "},
        {"七个字的长标题", "七个字的长.. "},
        {"Welcome to the portal", "Welco.. "},
    };
    // Streaming the title names the failing case in the test output.
    for (const auto& c : cases)
        EXPECT_EQ(TabCaption(QString::fromUtf8(c.title)), QString::fromUtf8(c.caption)) << c.title;
}

TEST(PortalTabs, ClosingTheOnlyTabSendsItHome) {
    const QUrl home("http://127.0.0.1:9/");
    PortalTabs tabs(nullptr, nullptr, home, nullptr);
    tabs.OpenTab(QUrl("http://127.0.0.1:9/a.html"));
    QWebEngineView* second = tabs.OpenTab(QUrl("http://127.0.0.1:9/b.html"));
    ASSERT_EQ(tabs.count(), 2);
    EXPECT_EQ(tabs.currentWidget(), second);
    // A freshly opened tab shows the loading caption until its page reports a title.
    EXPECT_EQ(tabs.tabText(1), "载入中.. ");
    // Emitting the signal directly drives the close handler with no mouse; with two tabs, tab 0 is
    // removed and the second view moves to index 0.
    emit tabs.tabCloseRequested(0);
    ASSERT_EQ(tabs.count(), 1);
    EXPECT_EQ(tabs.widget(0), second);
    // Closing the last tab keeps it open and sends it to home instead; PumpUntil allows up to 5000
    // ms for that navigation.
    emit tabs.tabCloseRequested(0);
    ASSERT_EQ(tabs.count(), 1);
    EXPECT_TRUE(PumpUntil([&] { return second->url() == home; }, 5000))
        << second->url().toString().toStdString();
}

TEST(TitleBar, SaysWhatTheUserAskedFor) {
    TitleBar bar(nullptr);
    bar.resize(1000, TitleBar::kHeight);
    int minimise = 0, maximise = 0;
    std::vector<QPoint> menus;
    QObject::connect(&bar, &TitleBar::MinimiseRequested, [&] { ++minimise; });
    QObject::connect(&bar, &TitleBar::MaximiseRequested, [&] { ++maximise; });
    QObject::connect(&bar, &TitleBar::MenuRequested,
                     [&](const QPoint& at) { menus.push_back(at); });
    const auto button = [&](const char* name) { return bar.findChild<QPushButton*>(name); };

    button("btn_min")->click();
    // The exit button raises MinimiseRequested, so this click is the second minimise counted
    // below.
    button("btn_exit")->click(); // closing goes through the menu only
    button("btn_max")->click();
    button("btn_menu")->click();
    EXPECT_EQ(minimise, 2);
    EXPECT_EQ(maximise, 1);
    EXPECT_EQ(menus.size(), 1u);

    // The press is at local (300, 30), and the menu is asked for at the global point (1300, 230).
    const QPointF at(300, 30), global(1300, 230);
    QMouseEvent right(QEvent::MouseButtonPress, at, global, Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&bar, &right);
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_EQ(menus[1], QPoint(1300, 230));
    // A left double-click on the bar's body counts as a maximise request, bringing the count to 2.
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&bar, &twice);
    EXPECT_EQ(maximise, 2);
}

TEST(TitleBar, PlacesItsButtonsFromTheRightAndRevealsCaptionedBanners) {
    TitleBar bar(nullptr);
    bar.resize(1000, TitleBar::kHeight);
    bar.show();
    const auto x = [&](const char* name) { return bar.findChild<QWidget*>(name)->x(); };
    // The buttons step leftwards 15 pixels apart from width minus 30: 970, 955, 940, 925.
    EXPECT_EQ(x("btn_exit"), 970);
    EXPECT_EQ(x("btn_max"), 955);
    EXPECT_EQ(x("btn_min"), 940);
    EXPECT_EQ(x("btn_menu"), 925);
    // The banner area ends 8 pixels before the help buttons (600 pixels
    // from the right edge would cover them).
    EXPECT_EQ(x("btn_help"), 820);
    // 820 - 8 - 468 = 344, so the 468-pixel banner area starts here.
    EXPECT_EQ(x("Image21"), 820 - 8 - 468);
    bar.resize(1300, TitleBar::kHeight);
    EXPECT_EQ(x("btn_exit"), 1270);
    // At width 1300 the help button sits at 1120, so the banner starts at 644.
    EXPECT_EQ(x("ShockwaveFlash1"), 1120 - 8 - 468);
    bar.resize(700, TitleBar::kHeight);
    // At width 700 the formula gives 520 - 476 = 44, which is clamped to 200.
    EXPECT_EQ(x("Image21"), 200); // never further left than this

    bar.Banner(2)->setText("铃声");
    bar.RevealBanners();
    EXPECT_TRUE(bar.Banner(2)->isVisible());
    EXPECT_FALSE(bar.Banner(1)->isVisible()); // no caption, stays hidden
    // Indices outside the banner range return null rather than a button.
    EXPECT_EQ(bar.Banner(0), nullptr);
    EXPECT_EQ(bar.Banner(9), nullptr);
}

// Captions and links come from the server: shown as written, never as
// markup and never as a keyboard shortcut that would open the link.
TEST(TitleBarTest, ServerCaptionsAndLinksAreShownAsWritten) {
    TitleBar bar(nullptr);
    const QString link = "http://x/a?b=1&c=<img src=\"/tmp/p.png\">";
    bar.SetBanner(3, "R&B音乐", link);
    QPushButton* b = bar.Banner(3);
    EXPECT_TRUE(b->shortcut().isEmpty());
    // Ampersands are doubled in the text, so no mnemonic forms; the replace undoes that doubling.
    EXPECT_EQ(b->text().replace("&&", "&"), "R&B音乐");
    QTextDocument shown;
    // Parsing the tooltip as HTML must give back the raw link, which proves its markup was
    // escaped.
    shown.setHtml(b->toolTip());
    EXPECT_EQ(shown.toPlainText().trimmed(), link);
    EXPECT_EQ(bar.BannerLink(3), link);
    QString clicked;
    QObject::connect(&bar, &TitleBar::LinkClicked, [&](const QString& l) { clicked = l; });
    b->click();
    EXPECT_EQ(clicked, link);
    // An empty link clears the tooltip, and a later click emits nothing.
    bar.SetBanner(3, "空", "");
    EXPECT_TRUE(b->toolTip().isEmpty());
    clicked.clear();
    b->click();
    EXPECT_TRUE(clicked.isEmpty()); // no link, no action
}
