#pragma once
// Where the pop-ups of our pages go (PopupCatcher). No page of ours opens a
// window: the rule is applied to the address a pop-up asks for. A command
// link is passed on like a click on it; a details page of the portal is shown
// in the pop-up browser window; any other web address is probed like an
// intercepted link; other schemes are dropped. A pop-up without an address
// yet (empty or about:blank, to be filled in by its script) is opened in a
// hidden page of the catcher's, which applies the rule to the first address
// it is sent to and then goes away. A command link goes the same way, to the
// scheme's handler, so that it comes with the origin of the frame that asked
// for it rather than with the address of the page around that frame.
//
// GUI thread only; owned by the main window.

#include <QObject>
#include <QString>
#include <QUrl>
#include <string>
#include <utility>

class QWebEngineNewWindowRequest;
class QWebEngineProfile;

namespace tumoli::shell {

class PopupCatcher : public QObject {
    Q_OBJECT
public:
    // `portalDomain`: what marks the portal's own details pages.
    PopupCatcher(QWebEngineProfile* profile, std::string portalDomain, QObject* parent);

    // A page asks for a new window; `opener` is the page's own address.
    void Catch(QWebEngineNewWindowRequest& request, const QUrl& opener);
    // The rule for one address a pop-up was sent to.
    void Apply(const QString& url, const QString& opener);
    void SetPortalDomain(std::string portalDomain) { portalDomain_ = std::move(portalDomain); }
    // Hidden pages waiting for their pop-up's address.
    int HiddenPages() const;

signals:
    void HandOver(const QString& link, const QString& sourcePage);
    void ShowDetails(const QString& url);
    void Probe(const QString& url);

private:
    QWebEngineProfile* profile_;
    std::string portalDomain_;
};

} // namespace tumoli::shell
