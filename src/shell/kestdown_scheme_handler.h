#pragma once
// Catches "kestdown:" links inside our own pages. A command link is an order
// for the program, not a place to go: the request fails as aborted, so the
// page stays as it was, and the link is passed on with the origin of the page
// that opened it, to take the road a second start of the program takes.
// Only a page or a frame being sent to the link counts; a picture, script or
// other resource of a page that names a link is refused before it gets here,
// as a browser never hands such a load to the program.
//
// GUI thread only (the engine calls both there).

#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>

namespace tumoli::shell {

inline constexpr const char* kLinkScheme = "kestdown";

class KestdownSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override;

signals:
    // `link` as the page wrote it, percent-encoded where the engine encoded it.
    void LinkOpened(const QString& link, const QString& sourcePage);
};

class KestdownResourceFilter : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};

} // namespace tumoli::shell
