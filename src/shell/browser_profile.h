#pragma once
// The browser engine's side of the program: the one named, disk-backed
// profile every web view uses (the tabs, the side browser, the pop-up
// browser window and the pop-up catchers), so cookies and cache persist
// between runs; "kestdown:" links opened inside our own pages; downloads a
// page starts, which become download tasks instead; and the profile's
// cookies, mirrored for the download engine.
//
// GUI thread only, except Cookies(), which download threads ask.

#include "download/tasks/cookie_jar.h"

#include <QObject>
#include <QString>
#include <memory>

class QWebEngineProfile;
class QWebEngineDownloadRequest;

namespace tumoli::shell {

class KestdownResourceFilter;
class KestdownSchemeHandler;

// Makes "kestdown:" a scheme the engine hands to us. Must run before the
// QApplication is created; later calls do nothing.
void RegisterBrowserSchemes();

class BrowserProfile : public QObject {
    Q_OBJECT
public:
    // The profile keeps its data (cookies, cache, local storage) under
    // `storagePath`, a folder of the program folder.
    explicit BrowserProfile(const QString& storagePath, QObject* parent = nullptr);
    ~BrowserProfile() override;

    QWebEngineProfile* Profile() const { return profile_; }
    // The profile's cookies as the download engine asks for them; shared, so
    // a download task left to end on its own after the window has gone still
    // asks a live mirror.
    download::CookieJar& Cookies() { return *cookies_; }
    std::shared_ptr<download::CookieJar> SharedCookies() const { return cookies_; }

signals:
    // A "kestdown:" link was opened in one of our pages (the page stays);
    // `sourcePage` is where the page came from (its origin).
    void CommandLink(const QString& link, const QString& sourcePage);
    // A page started a download of this http or https address; the engine's
    // own download was cancelled.
    void DownloadAsked(const QString& url);

private:
    void OnDownload(QWebEngineDownloadRequest* download);

    QWebEngineProfile* profile_;
    KestdownSchemeHandler* handler_;
    KestdownResourceFilter* filter_;
    std::shared_ptr<download::CookieJar> cookies_ = std::make_shared<download::CookieJar>();
};

} // namespace tumoli::shell
