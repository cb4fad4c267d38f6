#include "shell/popup_browser.h"

#include "shell/named_button.h"
#include "shell/portal_page.h"
#include "shell/rounded_window.h"
#include "shell/web_view_guard.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace tumoli::shell {

namespace {
constexpr int kSide = 560;
} // namespace

TnewWeb::TnewWeb(QWebEngineProfile* profile, PopupCatcher* catcher)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName("newWeb");
    setWindowTitle("详细信息");
    setFixedSize(kSide, kSide);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#newWeb { background: #2f78c4; }"
                  "#newWeb QPushButton { color: white; background: transparent; border: none; }"
                  "#newWeb QPushButton:hover { background: rgba(255,255,255,40); }"
                  "#btn_caption { font-size: 14px; font-weight: bold; text-align: left; }"
                  "#Panel1 { background: white; }");
    new RoundedWindow(this, 16);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(8, 4, 8, 8);
    v->setSpacing(4);
    auto* top = new QHBoxLayout();
    caption_ = NamedButton(this, "btn_caption", "详细信息");
    caption_->setAttribute(Qt::WA_TransparentForMouseEvents); // drags the window
    auto* smallClose = NamedButton(this, "RzBmpButton1", "✕", "关闭");
    smallClose->setFixedSize(20, 20);
    top->addWidget(caption_, 1);
    top->addWidget(smallClose);
    v->addLayout(top);

    auto* panel = new QWidget(this);
    panel->setObjectName("Panel1");
    panel->setFixedSize(544, 490);
    auto* pv = new QVBoxLayout(panel);
    pv->setContentsMargins(0, 0, 0, 0);
    browser_ = new QWebEngineView(panel);
    browser_->setObjectName("WebBrowser1");
    browser_->setPage(new PortalPage(profile, catcher, false, browser_));
    pv->addWidget(browser_);
    v->addWidget(panel, 0, Qt::AlignHCenter);
    // The page never keeps the focus, so the window's keys always work.
    new WebViewGuard(browser_, this);

    auto* close = NamedButton(this, "btn_close", "关闭");
    auto* closeAction = new QAction("关闭", this);
    closeAction->setObjectName("act_newwebclose");
    closeAction->setShortcut(Qt::Key_Escape);
    addAction(closeAction);
    connect(closeAction, &QAction::triggered, this, &QWidget::hide);
    connect(close, &QPushButton::clicked, closeAction, &QAction::trigger);
    connect(smallClose, &QPushButton::clicked, closeAction, &QAction::trigger);
    v->addWidget(close, 0, Qt::AlignRight);

    // The caption is the page's title. A page opened right after the window
    // was closed can finish before its title arrives (the blank page's load
    // is cut short), so a later title counts as well.
    const auto showTitle = [this] {
        if (browser_->url().scheme() != "about") caption_->setText(browser_->title());
    };
    connect(browser_, &QWebEngineView::loadFinished, this, showTitle);
    connect(browser_, &QWebEngineView::titleChanged, this, showTitle);
}

void TnewWeb::ShowPage(const QUrl& url, const QWidget* over) {
    browser_->load(url);
    if (over) {
        QRect r(QPoint(0, 0), size());
        r.moveCenter(over->frameGeometry().center());
        move(r.topLeft());
    }
    show();
    raise();
    activateWindow();
    setFocus(Qt::OtherFocusReason);
}

void TnewWeb::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    browser_->load(QUrl("about:blank"));
    caption_->setText("详细信息");
    emit Closed();
}

void TnewWeb::keyPressEvent(QKeyEvent* event) {
    // The shortcut covers Escape while the window is active; a key sent to
    // the window directly closes it all the same.
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace tumoli::shell
