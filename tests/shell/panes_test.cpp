// The panes on their own: what each asks for, and the policies they own.

#include "shell/title_bar.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace tumoli::shell;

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
    button("btn_exit")->click(); // closing goes through the menu only
    button("btn_max")->click();
    button("btn_menu")->click();
    EXPECT_EQ(minimise, 2);
    EXPECT_EQ(maximise, 1);
    EXPECT_EQ(menus.size(), 1u);

    const QPointF at(300, 30), global(1300, 230);
    QMouseEvent right(QEvent::MouseButtonPress, at, global, Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&bar, &right);
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_EQ(menus[1], QPoint(1300, 230));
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
    EXPECT_EQ(x("btn_exit"), 970);
    EXPECT_EQ(x("btn_max"), 955);
    EXPECT_EQ(x("btn_min"), 940);
    EXPECT_EQ(x("btn_menu"), 925);
    EXPECT_EQ(x("Image21"), 400);
    bar.resize(1300, TitleBar::kHeight);
    EXPECT_EQ(x("btn_exit"), 1270);
    EXPECT_EQ(x("ShockwaveFlash1"), 700);

    bar.Banner(2)->setText("铃声");
    bar.RevealBanners();
    EXPECT_TRUE(bar.Banner(2)->isVisible());
    EXPECT_FALSE(bar.Banner(1)->isVisible()); // no caption, stays hidden
    EXPECT_EQ(bar.Banner(0), nullptr);
    EXPECT_EQ(bar.Banner(9), nullptr);
}
