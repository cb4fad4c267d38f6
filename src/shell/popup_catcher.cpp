#include "shell/popup_catcher.h"

#include "app/link_rules.h"
#include "shell/kestdown_scheme_handler.h"

#include <QTimer>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>

namespace tumoli::shell {

namespace {

// A hidden page a pop-up is opened in when its address is still to come (an
// empty pop-up a script sends somewhere) or is a command link. Its first
// navigation somewhere real is the pop-up's address. A command link is let
// through to the scheme's handler, which learns from the engine which origin
// asked for it: the frame that opened the pop-up may be another site's,
// inside one of our pages, and the page's own address would vouch for it.
class CatcherPage : public QWebEnginePage {
public:
    CatcherPage(QWebEngineProfile* profile, PopupCatcher* catcher, QString opener)
        : QWebEnginePage(profile, catcher), catcher_(catcher), opener_(std::move(opener)) {
        setObjectName("PopupCatcher");
        // A pop-up whose script never sends it anywhere is not kept for ever.
        QTimer::singleShot(kLifetimeMs, this, &QObject::deleteLater);
        // The handler failed the link's request: the page has done its work.
        connect(this, &QWebEnginePage::loadFinished, this, [this] {
            if (done_) deleteLater();
        });
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        if (done_) return false;
        if (!isMainFrame || url.isEmpty() || url.scheme() == "about") return true;
        done_ = true;
        if (url.scheme() == kLinkScheme) return true;
        catcher_->Apply(url.toString(QUrl::FullyEncoded), opener_);
        deleteLater();
        return false;
    }
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
    void javaScriptAlert(const QUrl&, const QString&) override {}
    bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }

private:
    static constexpr int kLifetimeMs = 60000;
    PopupCatcher* catcher_;
    QString opener_;
    bool done_ = false;
};

} // namespace

PopupCatcher::PopupCatcher(QWebEngineProfile* profile, std::string portalDomain, QObject* parent)
    : QObject(parent), profile_(profile), portalDomain_(std::move(portalDomain)) {
    setObjectName("PopupCatcher");
}

void PopupCatcher::Catch(QWebEngineNewWindowRequest& request, const QUrl& opener) {
    const QUrl url = request.requestedUrl();
    const QString from = opener.toString(QUrl::FullyEncoded);
    // The engine names an empty pop-up "about:blank" (or "about:blank#blocked").
    if (url.isEmpty() || url.scheme() == "about" || url.scheme() == kLinkScheme) {
        request.openIn(new CatcherPage(profile_, this, from));
        return;
    }
    Apply(url.toString(QUrl::FullyEncoded), from);
}

void PopupCatcher::Apply(const QString& url, const QString& opener) {
    const std::string address = url.trimmed().toStdString();
    switch (app::ClassifyPopup(address, portalDomain_)) {
    case app::PopupAction::HandOver:
        emit HandOver(url.trimmed(), opener);
        break;
    case app::PopupAction::ShowDetails:
        emit ShowDetails(url.trimmed());
        break;
    case app::PopupAction::Probe:
        emit Probe(url.trimmed());
        break;
    case app::PopupAction::Ignore:
        break;
    }
}

int PopupCatcher::HiddenPages() const {
    return static_cast<int>(findChildren<QWebEnginePage*>("PopupCatcher").size());
}

} // namespace tumoli::shell
