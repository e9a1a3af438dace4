/*
 * Sends one GET through Qt's network stack and gives back either the answer or a description of
 * why none came. get checks the address, builds the request, awaits the reply and tells an answer
 * from a failure by whether an HTTP status arrived. session hands out the same manager get uses,
 * so the application object must exist before either is called.
 */
#include "tools/exec/web_fetch.h"

#include "providers/reply_watch.h"
#include "providers/stream_error.h"
#include "providers/streamed_request.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <memory>

namespace tolva::WebFetch {

namespace {

QNetworkAccessManager& network() {
    Q_ASSERT_X(QThread::currentThread() == QCoreApplication::instance()->thread(), "WebFetch",
               "pages are fetched on the GUI thread");
    // The manager is a child of the application object and is deleted with it. The QPointer then
    // reads null, so a later call makes a new manager instead of using the dead one.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    }
    return *manager;
}

// Qt forbids deleting a reply inside a slot of its finished signal, so the deletion waits for the
// event loop on every way out of get.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

} // namespace

QNetworkAccessManager& session() {
    return network();
}

bool isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

QCoro::Task<std::expected<WebResponse, QString>> get(QUrl url, Headers headers,
                                                     std::chrono::milliseconds timeout) {
    if (!isWebAddress(url)) {
        co_return std::unexpected(QStringLiteral("unsupported URL"));
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(int(timeout.count()));
    for (const auto& [name, value] : std::as_const(headers)) {
        request.setRawHeader(name, value);
    }
    const std::unique_ptr<QNetworkReply, ReplyDeleter> reply(network().get(request));
    co_await replyFinished(*reply);
    // A 404 sets an error as well as a status, while a refused connection sets only the error.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An HTTP error status is an answer, not a failure: its body is the page.
    if (reply->error() != QNetworkReply::NoError && !status.isValid()) {
        co_return std::unexpected(StreamedRequest::urlError(reply->error(), url.host()).description());
    }
    WebResponse response;
    if (status.isValid()) {
        response.status = status.toInt();
    }
    response.body = reply->readAll();
    co_return response;
}

} // namespace tolva::WebFetch
