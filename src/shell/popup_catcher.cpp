#include "shell/popup_catcher.h"

#include "app/link_rules.h"

#include <QTimer>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>

namespace tumoli::shell {

namespace {

// A hidden page a script's empty pop-up is opened in. Its first navigation
// somewhere real is the pop-up's address.
class CatcherPage : public QWebEnginePage {
public:
    CatcherPage(QWebEngineProfile* profile, PopupCatcher* catcher, QString opener)
        : QWebEnginePage(profile, catcher), catcher_(catcher), opener_(std::move(opener)) {
        setObjectName("PopupCatcher");
        // A pop-up whose script never sends it anywhere is not kept for ever.
        QTimer::singleShot(kLifetimeMs, this, &QObject::deleteLater);
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        if (done_) return false;
        if (!isMainFrame || url.isEmpty() || url.scheme() == "about") return true;
        done_ = true;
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
    if (url.isEmpty() || url.scheme() == "about") {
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
