#include "shell/portal_page.h"

#include "app/link_rules.h"
#include "shell/popup_catcher.h"

#include <QPointer>
#include <QVariant>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineScript>

namespace tumoli::shell {

PortalPage::PortalPage(QWebEngineProfile* profile, PopupCatcher* catcher, bool interceptDownloads,
                       QObject* parent)
    : QWebEnginePage(profile, parent), interceptDownloads_(interceptDownloads) {
    if (catcher)
        connect(this, &QWebEnginePage::newWindowRequested, catcher,
                [this, catcher](QWebEngineNewWindowRequest& request) {
                    catcher->Catch(request, url());
                });
    // A script's window.close() is refused: nothing listens to the request.
    connect(this, &QWebEnginePage::loadFinished, this, [this](bool) { ReadTitle(); });
}

bool PortalPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    if (!interceptDownloads_) return true;
    // A frame loading its own document is never a click on a download.
    const bool topLevelOrClicked = isMainFrame || type == NavigationTypeLinkClicked;
    const QString address = url.toString(QUrl::FullyEncoded);
    if (!app::ShouldIntercept(address.toStdString(), loaded_, topLevelOrClicked)) return true;
    emit DownloadLinkClicked(address.trimmed());
    return false;
}

QWebEnginePage* PortalPage::createWindow(WebWindowType) {
    // Pop-ups are the catcher's; a request it did not take opens nothing.
    return nullptr;
}

// Silent: a page never stops the program with a box.
void PortalPage::javaScriptAlert(const QUrl&, const QString&) {}
bool PortalPage::javaScriptConfirm(const QUrl&, const QString&) {
    return false;
}
bool PortalPage::javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) {
    return false;
}
void PortalPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                          const QString&) {}

void PortalPage::ReadTitle() {
    // Read in a world of our own, where the page's scripts cannot change what
    // document.contentType and document.title say.
    runJavaScript("[document.contentType, document.title]", QWebEngineScript::ApplicationWorld,
                  [self = QPointer<PortalPage>(this)](const QVariant& result) {
                      // A page being destroyed calls back with nothing: the
                      // answer is looked at before the page is.
                      const QVariantList values = result.toList();
                      if (values.size() != 2 || !self) return;
                      const QString type = values[0].toString();
                      if (type != "text/html" && type != "application/xhtml+xml") return;
                      self->loaded_ = true;
                      emit self->TitleRead(values[1].toString());
                  });
}

} // namespace tumoli::shell
