/*
 * Holds the portal's web views as tabs. Back, forward and reload buttons sit at the top left and
 * act on the current tab; a tab list and a close button sit at the top right. OpenTab gives each
 * view a PortalPage that intercepts downloads: a clicked download link leaves as ProbeRequested,
 * and each title read becomes the tab's caption. Every close request goes through
 * tabCloseRequested to CloseTab, which keeps the last tab and sends it back to home_ instead. Each
 * change of the current tab reruns ShowClosePicture.
 */
#include "shell/portal_tabs.h"

#include "app/link_rules.h"
#include "records/locks.h"
#include "shell/named_button.h"
#include "shell/portal_page.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <mutex>

namespace tumoli::shell {

QString TabCaption(const QString& title) {
    // Goes through UTF-16 so that app::TabCaption works on the same code units Qt stores.
    return QString::fromStdU16String(app::TabCaption(title.toStdU16String()));
}

PortalTabs::PortalTabs(QWebEngineProfile* profile, PopupCatcher* catcher, const QUrl& home,
                       QWidget* parent)
    : QTabWidget(parent), profile_(profile ? profile : QWebEngineProfile::defaultProfile()),
      catcher_(catcher), home_(home) {
    setObjectName("RZPageControl1");
    setFocusPolicy(Qt::NoFocus);
    tabBar()->setFocusPolicy(Qt::NoFocus);
    // The control's own close button acts on the active tab.
    connect(this, &QTabWidget::tabCloseRequested, this, &PortalTabs::CloseTab);
    connect(this, &QTabWidget::currentChanged, this, &PortalTabs::ShowClosePicture);
    setCornerWidget(BuildNavigation(), Qt::TopLeftCorner);
    setCornerWidget(BuildTabList(), Qt::TopRightCorner);
}

QWidget* PortalTabs::BuildNavigation() {
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 4, 0);
    row->setSpacing(1);
    struct NavSetup {
        const char* name;
        const char* caption;
        const char* hint;
        // A pointer to the view's member function, so that one loop wires all three buttons.
        void (QWebEngineView::*act)();
    };
    const NavSetup buttons[] = {
        {"btn_webtool1", "◀", "后退", &QWebEngineView::back},
        {"btn_webtool2", "▶", "前进", &QWebEngineView::forward},
        {"btn_webtool4", "⟳", "刷新当前页面", &QWebEngineView::reload},
    };
    for (const auto& b : buttons) {
        QPushButton* button = NamedButton(bar, b.name, b.caption, b.hint);
        button->setFixedSize(24, 22);
        // No tab, or no history: nothing happens.
        connect(button, &QPushButton::clicked, this, [this, act = b.act] {
            if (auto* view = View(currentIndex())) (view->*act)();
        });
        row->addWidget(button);
    }
    return bar;
}

QWidget* PortalTabs::BuildTabList() {
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    auto* list = new QToolButton(bar);
    list->setObjectName("btn_tablist");
    list->setText("▾");
    list->setToolTip("全部标签");
    list->setFocusPolicy(Qt::NoFocus);
    list->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(list);
    list->setMenu(menu);
    // Rebuilt each time it opens, so it lists the tabs as they are at that moment.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        for (int i = 0; i < count(); ++i)
            menu->addAction(tabText(i).trimmed(), this, [this, i] {
                // Each action keeps the index it had when the menu opened; a tab closed meanwhile
                // can leave it past the end, and it is then ignored.
                if (i < count()) setCurrentIndex(i);
            });
    });
    QPushButton* close = NamedButton(bar, "btn_tabclose", "✕", "关闭当前页");
    close->setFixedSize(22, 22);
    // Uses the same signal as the control's own close button, so both end in CloseTab.
    connect(close, &QPushButton::clicked, this, [this] { emit tabCloseRequested(currentIndex()); });
    row->addWidget(list);
    row->addWidget(close);
    return bar;
}

QWebEngineView* PortalTabs::View(int index) const {
    return qobject_cast<QWebEngineView*>(widget(index));
}

QWebEngineView* PortalTabs::OpenTab(const QUrl& url) {
    // Held for the whole creation of the view and page, and released on return.
    std::lock_guard tab(records::TabLock());
    auto* view = new QWebEngineView(this);
    view->setObjectName("TTabs");
    auto* page = new PortalPage(profile_, catcher_, true, view);
    view->setPage(page);
    connect(page, &PortalPage::DownloadLinkClicked, this, &PortalTabs::ProbeRequested);
    connect(page, &PortalPage::TitleRead, this, [this, view](const QString& title) {
        // The view is looked up by pointer rather than by its first index, because tabs before it
        // may have closed; a removed view gives -1 and is skipped.
        if (const int at = indexOf(view); at >= 0) setTabText(at, TabCaption(title));
    });
    // The caption stays until TitleRead comes, which happens only for an HTML document.
    setCurrentIndex(addTab(view, "载入中.. "));
    view->load(url);
    return view;
}

void PortalTabs::CloseTab(int index) {
    // Also covers currentIndex() of -1 when there is no tab.
    if (index < 0 || index >= count()) return;
    // The last tab is never removed: it goes back to home_, so one tab remains once one has been
    // opened.
    if (count() == 1) {
        if (auto* view = View(0)) view->load(home_);
        return;
    }
    QWidget* view = widget(index);
    removeTab(index);
    // Deleted later, not at once, so a signal or event the view is still handling finishes first.
    view->deleteLater();
}

void PortalTabs::CloseActiveTab() {
    CloseTab(currentIndex());
}

void PortalTabs::ShowClosePicture() {
    // Only the active tab carries its close picture, and never the first.
    for (int i = 0; i < count(); ++i) {
        QWidget* picture = tabBar()->tabButton(i, QTabBar::RightSide);
        // With three tabs and tab 2 current, tabs 0 and 1 hide their picture and tab 2 shows its
        // picture; with tab 0 current, no tab shows one.
        if (i != currentIndex() || i == 0) {
            if (picture) picture->hide();
            continue;
        }
        // Made once for each tab, on its first turn as current, and from then on only shown and
        // hidden.
        if (!picture) {
            auto* button = new QToolButton(tabBar());
            button->setObjectName("tabclose1");
            button->setFixedSize(12, 12);
            button->setAutoRaise(true);
            button->setFocusPolicy(Qt::NoFocus);
            button->setIcon(QApplication::style()->standardIcon(QStyle::SP_TitleBarCloseButton));
            connect(button, &QToolButton::clicked, this, &PortalTabs::ClosePictureClicked);
            tabBar()->setTabButton(i, QTabBar::RightSide, button);
            picture = button;
        }
        picture->show();
    }
}

} // namespace tumoli::shell
