#include "shell/kestdown_scheme_handler.h"

#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestJob>

namespace tumoli::shell {

void KestdownSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    // Encoded as the engine sent it: the link's own rules decode the name and
    // the text, and addresses must stay encoded.
    const QString link = job->requestUrl().toString(QUrl::FullyEncoded);
    const QString source = job->initiator().toString(QUrl::FullyEncoded);
    job->fail(QWebEngineUrlRequestJob::RequestAborted);
    emit LinkOpened(link, source);
}

void KestdownResourceFilter::interceptRequest(QWebEngineUrlRequestInfo& info) {
    if (info.requestUrl().scheme() != kLinkScheme) return;
    const auto type = info.resourceType();
    if (type != QWebEngineUrlRequestInfo::ResourceTypeMainFrame &&
        type != QWebEngineUrlRequestInfo::ResourceTypeSubFrame)
        info.block(true);
}

} // namespace tumoli::shell
