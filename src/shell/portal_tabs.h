#pragma once
// The portal's browser tabs (RZPageControl1): every tab a web view named
// TTabs, captioned "载入中.. " until its page has loaded and then after the
// page title. The tab control owns its tab policy: closing the only tab
// sends it home instead. Link interception, pop-up catching and the tab
// timers come with the command links.
//
// GUI thread only; owned by the main window.

#include <QString>
#include <QTabWidget>
#include <QUrl>

class QWebEngineView;

namespace tumoli::shell {

// The caption of a loaded tab: a title of up to six characters with three
// blanks after it, a longer one cut to five and ".. ", no title "Pelora   ".
QString TabCaption(const QString& title);

class PortalTabs : public QTabWidget {
    Q_OBJECT
public:
    // `home` is where the only tab goes when it is closed.
    PortalTabs(const QUrl& home, QWidget* parent);

    // Opens `url` in a new tab and makes it the current one; holds TabLock
    // while the tab is made.
    QWebEngineView* OpenTab(const QUrl& url);

private:
    void CloseTab(int index);

    QUrl home_;
};

} // namespace tumoli::shell
