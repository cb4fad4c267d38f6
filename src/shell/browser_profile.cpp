/*
 * Gives every web view one persistent browser profile. RegisterBrowserSchemes declares the
 * "kestdown" scheme once, before the application exists. The BrowserProfile constructor then
 * creates the profile's storage, installs the scheme handler and the request interceptor, and
 * forwards opened links as CommandLink. The engine's own downloads are cancelled and re-emitted as
 * DownloadAsked for web addresses only. Every cookie the store adds or removes, including those
 * loaded from earlier runs, is mirrored into a shared CookieJar that download threads read.
 */
#include "shell/browser_profile.h"

#include "app/link_rules.h"
#include "shell/kestdown_scheme_handler.h"

#include <QDir>
#include <QNetworkCookie>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineUrlScheme>
#include <optional>

namespace tumoli::shell {

namespace {

download::Cookie FromStore(const QNetworkCookie& c) {
    std::optional<int64_t> expires;
    // Session cookies carry no expiry, and any other cookie carries its expiry in seconds since
    // the epoch.
    if (!c.isSessionCookie()) expires = c.expirationDate().toSecsSinceEpoch();
    return download::StoreCookie(c.name().toStdString(), c.value().toStdString(),
                                 c.domain().toStdString(), c.path().toStdString(), c.isSecure(),
                                 c.isHttpOnly(), expires);
}

} // namespace

void RegisterBrowserSchemes() {
    // An unregistered name yields a scheme with an empty name, so a non-empty name means the
    // scheme is already registered and the call returns.
    if (!QWebEngineUrlScheme::schemeByName(kLinkScheme).name().isEmpty()) return;
    QWebEngineUrlScheme scheme(kLinkScheme);
    // "kestdown:bdown&durl=..." has no host: the whole rest is the path.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(scheme);
}

BrowserProfile::BrowserProfile(const QString& storagePath, QObject* parent)
    : QObject(parent), profile_(new QWebEngineProfile("Tumoli", this)),
      handler_(new KestdownSchemeHandler(this)), filter_(new KestdownResourceFilter(this)) {
    // Creates the folder and any missing parents before the engine writes there.
    QDir().mkpath(storagePath);
    profile_->setPersistentStoragePath(storagePath);
    profile_->setCachePath(storagePath + "/Cache");
    // Lets non-session cookies go to disk, which is how they come back through loadAllCookies on
    // the next start.
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    profile_->setHttpAcceptLanguage("zh-CN,zh;q=0.9,en;q=0.5");
    profile_->installUrlSchemeHandler(kLinkScheme, handler_);
    profile_->setUrlRequestInterceptor(filter_);
    connect(handler_, &KestdownSchemeHandler::LinkOpened, this, &BrowserProfile::CommandLink);
    connect(profile_, &QWebEngineProfile::downloadRequested, this, &BrowserProfile::OnDownload);

    QWebEngineCookieStore* store = profile_->cookieStore();
    connect(store, &QWebEngineCookieStore::cookieAdded, this,
            [this](const QNetworkCookie& c) { cookies_->Insert(FromStore(c)); });
    connect(store, &QWebEngineCookieStore::cookieRemoved, this,
            [this](const QNetworkCookie& c) { cookies_->Remove(FromStore(c)); });
    // The cookies kept from earlier runs arrive through cookieAdded too.
    store->loadAllCookies();
}

BrowserProfile::~BrowserProfile() {
    // The handlers are removed while both the profile and the handler still exist; Qt deletes
    // child objects only after this body has run.
    profile_->removeAllUrlSchemeHandlers();
}

void BrowserProfile::OnDownload(QWebEngineDownloadRequest* download) {
    // Files come through the program's own engine into its lists, never
    // through the browser's.
    const QString url = download->url().toString(QUrl::FullyEncoded);
    download->cancel();
    // The engine's download is cancelled even when the address fails IsWebAddress, so such a
    // download is simply dropped.
    if (app::IsWebAddress(url.toStdString())) emit DownloadAsked(url);
}

} // namespace tumoli::shell
