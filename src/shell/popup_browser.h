#pragma once
// The pop-up browser window (TnewWeb, object newWeb): a borderless 560 x 560
// window over the main window that shows one web page, a portal item's
// details or a forum thread. Its caption btn_caption says the page's title;
// btn_close (act_newwebclose, Escape) and the small RzBmpButton1 close it.
// However it goes away (those, or the window manager), the browser goes back
// to "about:blank" and Closed() lets the main window be used again.
//
// GUI thread only. Made once at start-up and then shown and hidden.

#include <QUrl>
#include <QWidget>

class QPushButton;
class QWebEngineProfile;
class QWebEngineView;

namespace tumoli::shell {

class PopupCatcher;

class TnewWeb : public QWidget {
    Q_OBJECT
public:
    TnewWeb(QWebEngineProfile* profile, PopupCatcher* catcher);

    // Navigates to `url` and shows the window centred over `over`.
    void ShowPage(const QUrl& url, const QWidget* over);
    QWebEngineView* Browser() const { return browser_; }

signals:
    // The window has gone, by any way.
    void Closed();

protected:
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPushButton* caption_;
    QWebEngineView* browser_;
};

} // namespace tumoli::shell
