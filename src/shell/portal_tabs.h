#pragma once
// The portal's browser tabs (RZPageControl1): every tab a web view named
// TTabs over a page of ours, captioned "载入中.. " until its first HTML
// document has loaded and then after that document's title. The active tab,
// when it is not the first, shows its close picture (tabclose1), whose click
// asks for Timer11; the control's own close button closes the active tab,
// except the only one, which goes home instead. Next to the tabs: a list of
// all tabs and the navigation buttons btn_webtool1 "后退", btn_webtool2
// "前进" and btn_webtool4 "刷新当前页面" for the active tab.
//
// GUI thread only; owned by the main window.

#include <QString>
#include <QTabWidget>
#include <QUrl>

class QWebEngineProfile;
class QWebEngineView;

namespace tumoli::shell {

class PopupCatcher;

// The caption of a loaded tab: a title of up to six characters with three
// blanks after it, a longer one cut to five and ".. ", no title "Pelora   ".
QString TabCaption(const QString& title);

class PortalTabs : public QTabWidget {
    Q_OBJECT
public:
    // `home` is where the only tab goes when it is closed. The tabs' pop-ups
    // go to `catcher` (none open without one).
    PortalTabs(QWebEngineProfile* profile, PopupCatcher* catcher, const QUrl& home,
               QWidget* parent);

    // Opens `url` in a new last tab and makes it the current one; holds
    // TabLock while the tab is made.
    QWebEngineView* OpenTab(const QUrl& url);
    QWebEngineView* View(int index) const;
    void SetHome(const QUrl& home) { home_ = home; }
    // Closes the active tab (Timer11); the only tab goes home instead.
    void CloseActiveTab();

signals:
    // A tab's download link was clicked: probe it (TIENewPage).
    void ProbeRequested(const QString& url);
    // The active tab's close picture was clicked: Timer11 closes it.
    void ClosePictureClicked();

private:
    void CloseTab(int index);
    void ShowClosePicture();
    QWidget* BuildNavigation();
    QWidget* BuildTabList();

    QWebEngineProfile* profile_;
    PopupCatcher* catcher_;
    QUrl home_;
};

} // namespace tumoli::shell
