#pragma once
// The page inside every web view of ours. It is silent (a script gets no
// alert, confirm or prompt box and cannot close the view) and opens no
// window of its own: every pop-up it asks for goes to the pop-up rule. A
// tab's page also turns clicks on download links into probes, once its first
// document has loaded, and says the title of each loaded HTML document for
// the tab's caption.
//
// GUI thread only.

#include <QWebEnginePage>
#include <functional>

namespace tumoli::shell {

class PopupCatcher;

class PortalPage : public QWebEnginePage {
    Q_OBJECT
public:
    // `catcher` receives the pop-ups (none are opened without one).
    // `interceptDownloads`: the page of a tab.
    PortalPage(QWebEngineProfile* profile, PopupCatcher* catcher, bool interceptDownloads,
               QObject* parent);

    // True once the first top-level document has loaded and its title was
    // read; from then on the tab's download links are intercepted.
    bool Loaded() const { return loaded_; }

signals:
    // A download link was clicked (its navigation was cancelled).
    void DownloadLinkClicked(const QString& url);
    // The top-level HTML document that has just loaded has this title.
    void TitleRead(const QString& title);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptAlert(const QUrl& origin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& origin, const QString& msg) override;
    bool javaScriptPrompt(const QUrl& origin, const QString& msg, const QString& defaultValue,
                          QString* result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                  int lineNumber, const QString& sourceID) override;

private:
    void ReadTitle();

    bool interceptDownloads_;
    bool loaded_ = false;
};

} // namespace tumoli::shell
