/*
 * Carries out single web requests and downloads as coroutines that take one reply per round of a
 * loop. Each round builds a request, ties the run's cancellation to the reply, waits for it to
 * finish and lets `transferFailure` decide whether the transfer itself went wrong. With a pinned
 * address, `redirectOf` then gives the next URL, a refusal or nothing; without one the loop ends
 * after its first round. A download streams into a held write that is begun before any request and
 * committed after the last round, so a failed transfer returns before the target is replaced.
 */
#include "tools/exec/http_exchange.h"

#include "os/atomic_file.h"
#include "providers/reply_watch.h"
#include "providers/stream_error.h"
#include "providers/streamed_request.h"
#include "tools/exec/judged_places.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>
#include <algorithm>
#include <cerrno>
#include <memory>

namespace tolva::HttpExchange {

namespace {

// Deletion is left to the event loop, because the coroutine may be resumed from inside one of the
// reply's own signals, where deleting it at once would pull the object from under its caller.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};
using Reply = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// The ranges are spelled out rather than left to the locale, so a byte above 0x7F fails whether
// `char` is signed or not.
bool isTokenCharacter(char c) {
    static constexpr QByteArrayView kMarks = "!#$%&'*+-.^_`|~";
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || kMarks.contains(c);
}

// Aborts the reply on the GUI thread when the run is cancelled, from whichever
// thread cancels it; a reply already gone is left alone.
CancellationRegistration abortOnCancel(QNetworkReply* reply, const CancellationToken& cancellation) {
    // The guard goes null by itself when the reply is destroyed. It is copied into both callbacks,
    // so neither depends on the frame that registered them.
    return cancellation.onCancel([guard = QPointer<QNetworkReply>(reply)] {
        // The null check runs in the queued call, on the thread that owns the reply, so the reply
        // cannot vanish between the check and the abort. Even a cancellation from the GUI thread
        // aborts only later, never inside the cancelling call.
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
    // What remains, such as failed connections, TLS errors and time-outs, means that the exchange
    // broke off, whatever status may have arrived before.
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
    // The status is missing when no response head came, and then there is no answer to hand on
    // even if Qt reports no error.
    const bool answered = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (!answered || !restatesStatus(reply.error())) {
        return StreamedRequest::urlError(reply.error(), url.host()).description();
    }
    // `received` has to count every byte taken from the reply, or a whole body would look cut
    // short. A 404 with its full body passes both checks and ends as no failure.
    if (StreamedRequest::endedShortOfItsLength(reply, received)) {
        return URLError{URLError::Code::networkConnectionLost, url.host()}.description();
    }
    return std::nullopt;
}

// Rounds count from 0, so at most six requests go out: the first and five redirects. In `send`,
// the sixth reply is returned as it is, even if it redirects again.
constexpr int kMostRedirects = 5;

QNetworkRequest networkRequest(const QUrl& url, std::chrono::milliseconds timeout,
                               const std::optional<QHostAddress>& address) {
    if (!address) {
        QNetworkRequest request(url);
        request.setTransferTimeout(int(timeout.count()));
        return request;
    }
    // The address takes the host's place for the connection only; scheme, port, path and query
    // stay those of `url`.
    QUrl direct = url;
    direct.setHost(address->toString());
    QNetworkRequest request(direct);
    request.setTransferTimeout(int(timeout.count()));
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    if (url.port() != -1) {
        host += ':' + QByteArray::number(url.port());
    }
    request.setRawHeader("Host", host);
    // Without this the certificate would be checked against the bare address now standing in the
    // URL.
    request.setPeerVerifyName(url.host());
    // HTTP/2 names its authority from the URL, which here is the address.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Qt must not follow redirects itself, since it would look up the new host and leave the
    // pinned address. `redirectOf` takes over that step.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

// Where a pinned reply redirects to, when it does: the next address on the same
// host, or the failure of a redirect elsewhere.
struct Hop {
    // At most one of `next` and `failure` is set. Both empty means that the reply is the final
    // answer.
    std::optional<QUrl> next;
    std::optional<QString> failure;
    // 303, and 301 or 302 after a request with a body: the next request is a GET.
    bool becomesGet = false;
};

Hop redirectOf(const QNetworkReply& reply, const QUrl& current, const QByteArray& method) {
    // A missing status converts to 0, which falls outside the range below and so counts as no
    // redirect.
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QUrl location = reply.attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (status < 300 || status > 308 || location.isEmpty()) {
        return {};
    }
    const QUrl next = current.resolved(location);
    // A target on the same host that is not a web address is refused with the same text as one on
    // another host.
    if (next.host().compare(current.host(), Qt::CaseInsensitive) != 0 || !WebFetch::isWebAddress(next)) {
        return {.failure =
                    QStringLiteral("the server redirected to %1, which was not judged").arg(next.host())};
    }
    // A POST answered with 302 goes on as a GET, while 307 and 308 repeat the method and body
    // unchanged.
    const bool becomesGet =
        status == 303 || ((status == 301 || status == 302) && method != "GET" && method != "HEAD");
    return {.next = next, .becomesGet = becomesGet};
}

QString fileFailure(const QString& action, const QString& path, int error) {
    return QStringLiteral("cannot %1 %2: %3")
        .arg(action, path, error != 0 ? qt_error_string(error) : QStringLiteral("unknown error"));
}

} // namespace

bool isMethod(QByteArrayView method) {
    // The emptiness test is needed because `all_of` holds for an empty range.
    return !method.isEmpty() && std::all_of(method.begin(), method.end(), isTokenCharacter);
}

bool isHeaderField(QByteArrayView name, QByteArrayView value) {
    // Field names follow the same token rule as methods. An empty value is accepted.
    return isMethod(name) && !value.contains('\r') && !value.contains('\n') && !value.contains('\0');
}

QCoro::Task<std::expected<WebResponse, QString>> send(Request request, CancellationToken cancellation) {
    if (!WebFetch::isWebAddress(request.url)) {
        co_return std::unexpected(QStringLiteral("unsupported URL"));
    }
    QUrl url = request.url;
    for (int hop = 0;; ++hop) {
        // Built anew in each round from the current `url`, so the Host field and the verified name
        // follow a redirect's target while the address stays fixed.
        QNetworkRequest prepared = networkRequest(url, request.timeout, request.address);
        for (const auto& [name, value] : std::as_const(request.headers)) {
            prepared.setRawHeader(name, value);
        }
        const Reply reply(WebFetch::session().sendCustomRequest(prepared, request.method, request.body));
        // Declared after the reply and so destroyed before it, which ends the registration before
        // the reply is given up for deletion.
        const CancellationRegistration abort = abortOnCancel(reply.get(), cancellation);
        co_await replyFinished(*reply);
        WebResponse response;
        response.body = reply->readAll();
        if (const std::optional<QString> failure =
                transferFailure(*reply, url, response.body.size(), cancellation)) {
            co_return std::unexpected(*failure);
        }
        response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const Hop next = request.address ? redirectOf(*reply, url, request.method) : Hop();
        if (next.failure) {
            co_return std::unexpected(*next.failure);
        }
        // With no address the `Hop` is empty, so the first reply is returned here.
        if (!next.next || hop == kMostRedirects) {
            co_return response;
        }
        url = *next.next;
        if (next.becomesGet) {
            // The change is made in `request` itself, so later rounds stay GET requests without a
            // body.
            request.method = "GET";
            request.body.clear();
        }
    }
}

QCoro::Task<std::expected<void, QString>> download(QUrl url, OpenedPlace place,
                                                   std::chrono::milliseconds timeout,
                                                   CancellationToken cancellation,
                                                   std::optional<QHostAddress> address) {
    if (!WebFetch::isWebAddress(url)) {
        co_return std::unexpected(QStringLiteral("unsupported URL"));
    }
    const QString target = place.path;
    // The folder and the temporary file are opened before the network is touched, so an unwritable
    // target fails without a request being sent.
    const std::expected<JudgedPlaces::Parent, int> folder = JudgedPlaces::parent(place, false);
    if (!folder) {
        co_return std::unexpected(fileFailure(QStringLiteral("write"), target, folder.error()));
    }
    std::expected<AtomicFile::HeldWrite, int> file =
        AtomicFile::HeldWrite::begin(folder->folder, folder->name);
    if (!file) {
        co_return std::unexpected(fileFailure(QStringLiteral("write"), target, file.error()));
    }
    for (int hop = 0;; ++hop) {
        const Reply reply(WebFetch::session().get(networkRequest(url, timeout, address)));
        const CancellationRegistration abort = abortOnCancel(reply.get(), cancellation);
        qint64 received = 0;
        int writeError = 0;
        // A redirect's own body is not the file.
        const auto redirects = [&reply] {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            return status >= 300 && status <= 308 &&
                   reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid();
        };
        const auto save = [&] {
            // The piece is read and counted before any early return, because `transferFailure`
            // compares the count with the announced length even when the bytes are not kept.
            const QByteArray piece = reply->readAll();
            received += piece.size();
            if (address && redirects()) {
                return;
            }
            // After one failed write nothing more is written, and the first error is the one
            // reported.
            if (writeError != 0) {
                return;
            }
            if (const std::expected<void, int> written = file->write(piece); !written) {
                writeError = written.error();
                // Aborting finishes the reply, which wakes the wait below instead of letting the
                // rest of the body arrive for nothing.
                reply->abort();
            }
        };
        const QMetaObject::Connection saving =
            QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), save);
        // The reply outlives this frame until its deletion comes round: nothing of it
        // may reach `save` after the frame is gone.
        const auto stopSaving = qScopeGuard([&saving] { QObject::disconnect(saving); });
        co_await replyFinished(*reply);
        // Takes whatever was still buffered when the reply finished.
        save();
        // Checked before `transferFailure`, which would otherwise describe our own abort as a
        // failed transfer.
        if (writeError != 0) {
            co_return std::unexpected(fileFailure(QStringLiteral("write"), target, writeError));
        }
        if (const std::optional<QString> failure = transferFailure(*reply, url, received, cancellation)) {
            co_return std::unexpected(*failure);
        }
        const Hop next = address ? redirectOf(*reply, url, "GET") : Hop();
        if (next.failure) {
            co_return std::unexpected(*next.failure);
        }
        if (!next.next || hop == kMostRedirects) {
            break;
        }
        url = *next.next;
    }
    if (const std::expected<void, int> committed = file->commit(); !committed) {
        co_return std::unexpected(fileFailure(QStringLiteral("replace"), target, committed.error()));
    }
    co_return {};
}

} // namespace tolva::HttpExchange
