#include "tools/exec/http_exchange.h"

#include "providers/stream_error.h"
#include "providers/streamed_request.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace tolva::HttpExchange {

namespace {

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};
using Reply = std::unique_ptr<QNetworkReply, ReplyDeleter>;

bool isTokenCharacter(char c) {
    static constexpr QByteArrayView kMarks = "!#$%&'*+-.^_`|~";
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || kMarks.contains(c);
}

// Aborts the reply on the GUI thread when the run is cancelled, from whichever
// thread cancels it; a reply already gone is left alone.
CancellationRegistration abortOnCancel(QNetworkReply* reply, const CancellationToken& cancellation) {
    return cancellation.onCancel([guard = QPointer<QNetworkReply>(reply)] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard] {
                if (guard) {
                    guard->abort();
                }
            },
            Qt::QueuedConnection);
    });
}

// Errors that only restate the HTTP status of a response that arrived whole.
bool restatesStatus(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::NoError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return true;
    default:
        return false;
    }
}

// The failure of a finished reply whose body had `received` bytes, if any.
std::optional<QString> transferFailure(const QNetworkReply& reply, const QUrl& url, qint64 received,
                                       const CancellationToken& cancellation) {
    // Qt reports an abort as it reports a time-out.
    if (reply.error() == QNetworkReply::OperationCanceledError && cancellation.isCancelled()) {
        return URLError{URLError::Code::cancelled, url.host()}.description();
    }
    const bool answered = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (!answered || !restatesStatus(reply.error())) {
        return StreamedRequest::urlError(reply.error(), url.host()).description();
    }
    if (StreamedRequest::endedShortOfItsLength(reply, received)) {
        return URLError{URLError::Code::networkConnectionLost, url.host()}.description();
    }
    return std::nullopt;
}

QNetworkRequest networkRequest(const QUrl& url, std::chrono::milliseconds timeout) {
    QNetworkRequest request(url);
    request.setTransferTimeout(int(timeout.count()));
    return request;
}

QString fileFailure(const QString& action, const QString& path, int error) {
    return QStringLiteral("cannot %1 %2: %3")
        .arg(action, path, error != 0 ? qt_error_string(error) : QStringLiteral("unknown error"));
}

} // namespace

bool isMethod(QByteArrayView method) {
    return !method.isEmpty() && std::all_of(method.begin(), method.end(), isTokenCharacter);
}

bool isHeaderField(QByteArrayView name, QByteArrayView value) {
    return isMethod(name) && !value.contains('\r') && !value.contains('\n') && !value.contains('\0');
}

QCoro::Task<std::expected<WebResponse, QString>> send(Request request, CancellationToken cancellation) {
    if (!WebFetch::isWebAddress(request.url)) {
        co_return std::unexpected(QStringLiteral("unsupported URL"));
    }
    QNetworkRequest prepared = networkRequest(request.url, request.timeout);
    for (const auto& [name, value] : std::as_const(request.headers)) {
        prepared.setRawHeader(name, value);
    }
    const Reply reply(WebFetch::session().sendCustomRequest(prepared, request.method, request.body));
    const CancellationRegistration abort = abortOnCancel(reply.get(), cancellation);
    co_await reply.get();
    WebResponse response;
    response.body = reply->readAll();
    if (const std::optional<QString> failure =
            transferFailure(*reply, request.url, response.body.size(), cancellation)) {
        co_return std::unexpected(*failure);
    }
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    co_return response;
}

QCoro::Task<std::expected<void, QString>>
download(QUrl url, QString target, std::chrono::milliseconds timeout, CancellationToken cancellation) {
    if (!WebFetch::isWebAddress(url)) {
        co_return std::unexpected(QStringLiteral("unsupported URL"));
    }
    if (QFileInfo(target).isDir()) {
        co_return std::unexpected(fileFailure(QStringLiteral("write"), target, EISDIR));
    }
    QSaveFile file(target);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        co_return std::unexpected(fileFailure(QStringLiteral("write"), target, errno));
    }
    const Reply reply(WebFetch::session().get(networkRequest(url, timeout)));
    const CancellationRegistration abort = abortOnCancel(reply.get(), cancellation);
    qint64 received = 0;
    int writeError = 0;
    const auto save = [&] {
        const QByteArray piece = reply->readAll();
        received += piece.size();
        errno = 0;
        if (writeError == 0 && file.write(piece) != piece.size()) {
            writeError = errno != 0 ? errno : EIO;
            reply->abort();
        }
    };
    const QMetaObject::Connection saving =
        QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), save);
    // The reply outlives this frame until its deletion comes round: nothing of it
    // may reach `save` after the frame is gone.
    const auto stopSaving = qScopeGuard([&saving] { QObject::disconnect(saving); });
    co_await reply.get();
    save();
    if (writeError != 0) {
        file.cancelWriting();
        co_return std::unexpected(fileFailure(QStringLiteral("write"), target, writeError));
    }
    if (const std::optional<QString> failure = transferFailure(*reply, url, received, cancellation)) {
        file.cancelWriting();
        co_return std::unexpected(*failure);
    }
    errno = 0;
    if (!file.commit()) {
        co_return std::unexpected(fileFailure(QStringLiteral("replace"), target, errno));
    }
    co_return {};
}

} // namespace tolva::HttpExchange
