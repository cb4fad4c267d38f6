#include "shell/portal_tabs.h"

#include "records/locks.h"

#include <QWebEngineView>
#include <mutex>

namespace tumoli::shell {

QString TabCaption(const QString& title) {
    if (title.isEmpty()) return "Pelora   ";
    return title.size() < 7 ? title + "   " : title.left(5) + ".. ";
}

PortalTabs::PortalTabs(const QUrl& home, QWidget* parent) : QTabWidget(parent), home_(home) {
    setObjectName("RZPageControl1");
    setTabsClosable(true);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QTabWidget::tabCloseRequested, this, &PortalTabs::CloseTab);
}

QWebEngineView* PortalTabs::OpenTab(const QUrl& url) {
    std::lock_guard tab(records::TabLock());
    auto* view = new QWebEngineView(this);
    view->setObjectName("TTabs");
    view->setProperty("Loaded", false);
    setCurrentIndex(addTab(view, "载入中.. "));
    connect(view, &QWebEngineView::loadFinished, this, [this, view](bool) {
        const int at = indexOf(view);
        if (at < 0) return;
        setTabText(at, TabCaption(view->title()));
        view->setProperty("Loaded", true);
    });
    view->load(url);
    return view;
}

void PortalTabs::CloseTab(int index) {
    if (count() == 1) {
        if (auto* view = qobject_cast<QWebEngineView*>(widget(0))) view->load(home_);
        return;
    }
    widget(index)->deleteLater();
    removeTab(index);
}

} // namespace tumoli::shell
