/*
 * Posts a request body and streams the answer to its consumer as events. start() hands back the
 * stream and launches run() on the application's thread; run() chooses the body with or without an
 * optional member and calls attempt() once, or a second time after a 400. attempt() waits on the
 * reply, passes its bytes to the reader and ends the stream normally or with one error. The
 * functions after start() turn headers, bodies and transport codes into the values those errors
 * hold.
 */
#include "providers/streamed_request.h"

#include "os/tolva_logger.h"
#include "providers/reply_watch.h"
#include "providers/request_member_support.h"
#include "providers/sse_data_reader.h"
#include "providers/streaming_network.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QPointer>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QThread>
#include <cmath>
#include <functional>

namespace tolva {

namespace StreamedRequest {

namespace {

// Destroys the reply from the event loop, not in the middle of the call that happened to resume
// the coroutine.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

std::optional<int> httpStatus(const QNetworkReply& reply) {
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? std::optional(status.toInt()) : std::nullopt;
}

// A cap may cut the last character of a text body; that does not make it binary.
bool isUtf8Text(QByteArrayView bytes, bool mayEndInsideACharacter) {
    // Steps back over trailing continuation bytes to the lead byte and drops that character when
    // it is short of bytes. For "a" E2 82 the lead E2 promises three bytes and two are there, so
    // "a" alone is checked; with AC after them nothing is cut.
    if (mayEndInsideACharacter) {
        qsizetype start = bytes.size();
        while (start > 0 && bytes.size() - start < 4 && (uchar(bytes[start - 1]) & 0xC0) == 0x80) {
            --start;
        }
        if (start > 0) {
            const uchar lead = uchar(bytes[start - 1]);
            const qsizetype expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (bytes.size() - (start - 1) < expected) {
                bytes = bytes.first(start - 1);
            }
        }
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() is lazy: the bytes are converted when the result becomes a QString, and hasError()
    // has nothing to report before that.
    const QString text = decoder.decode(bytes);
    Q_UNUSED(text);
    return !decoder.hasError();
}

ServiceError errorStatus(const QNetworkReply& reply, int status, const QByteArray& body, bool capped) {
    std::optional<QString> message = parseAPIErrorMessage(body);
    if (!message && isUtf8Text(body, capped)) {
        qCCritical(TolvaLogger::ai, "API Error: %s", body.constData());
    }
    return ServiceError::apiError(status, std::move(message),
                                  retryAfter(reply.rawHeader("retry-after-ms"),
                                             reply.rawHeader("Retry-After"), reply.rawHeader("Date")));
}

// The date form HTTP senders use ("Sun, 06 Nov 1994 08:49:37 GMT"), else the
// mail form with a numeric zone.
QDateTime httpDate(const QByteArray& text) {
    const QString value = QString::fromLatin1(text);
    QDateTime at = QLocale::c().toDateTime(value, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
    if (at.isValid()) {
        // The pattern matches GMT as plain letters, so the parsed time counts as local. This keeps
        // the clock digits and relabels them UTC; without it the wait would be off by the
        // machine's offset.
        at.setTimeSpec(Qt::UTC);
        return at;
    }
    return QDateTime::fromString(value, Qt::RFC2822Date);
}

// A lost connection the parser judged names the host, as the transport's own do.
std::optional<StreamError> withHost(std::optional<StreamError> error, const QString& host) {
    if (error && error->urlError() && error->urlError()->detail.isEmpty()) {
        return StreamError(URLError{error->urlError()->code, host});
    }
    return error;
}

void end(const EventStream& stream, const std::optional<StreamError>& error) {
    if (error) {
        stream.fail(*error);
    } else {
        stream.finish();
    }
}

// Told the answer's status as soon as it is known, before anything of the
// answer reaches the stream.
using StatusObserver = std::function<void(int status)>;

// Sends `body` and feeds the answer into `stream`, ending the stream, unless
// `mayBeRefused` and the answer is a 400: that reply is dropped unread, the
// stream untouched, and the result is true.
QCoro::Task<bool> attempt(const QNetworkRequest& request, QByteArray body, StreamParser& parser,
                          const EventStream& stream, qint64 answerLimit, Clock& clock, bool mayBeRefused,
                          StatusObserver onStatus = {}) {
    StreamingNetwork& network = StreamingNetwork::shared();
    const QString host = request.url().host();
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(network.post(request, body));
    // Lets go of this frame's hold on the body, which would otherwise last as long as the answer.
    body.clear();
    limitReadAhead(*reply, readBufferSize);
    ReplyWatch watch(reply.get(), clock, {.idle = network.idleTimeout(), .total = std::nullopt});
    // A consumer that stops listening (the user pressed Stop) closes the stream:
    // the reply is then aborted at once instead of being read to its end.
    stream.onClose([&watch] { watch.wakeFromAnyThread(); });
    // Declared after the watch, so it runs first on every way out and removes the callback before
    // the watch it refers to is gone.
    const auto unobserve = qScopeGuard([&stream] { stream.onClose({}); });
    SSEDataReader reader(
        parser, [stream](StreamEvent&& event) { stream.send(std::move(event)); },
        SSELineSplitter::defaultMaxLineLength, answerLimit);

    std::optional<int> status;
    qint64 received = 0;
    QByteArray errorBody;
    bool errorBodyCapped = false;
    // After the parser's end a little more of the body is read and dropped, so
    // the connection is left clean for the next request; a peer that goes on
    // sending loses the connection.
    bool streamEnded = false;
    qint64 drained = 0;

    for (;;) {
        co_await watch.changed();
        // Once the parser has ended, a consumer that closes changes nothing, because the rest of
        // the body is just being drained. Returning false keeps run() from sending the request
        // again.
        if (!streamEnded && stream.isClosed()) {
            reply->abort();
            co_return false;
        }
        if (!status) {
            status = httpStatus(*reply);
            if (status && onStatus) {
                onStatus(*status);
            }
        }
        // An unset status never equals 400. No byte of a 400 reaches the reader here, so run() can
        // use the same parser for its second attempt.
        if (mayBeRefused && status == 400) {
            reply->abort();
            co_return true;
        }
        const QByteArray bytes = reply->isOpen() ? reply->readAll() : QByteArray();
        received += bytes.size();
        if (status == 200 && streamEnded) {
            drained += bytes.size();
            if (drained > maxErrorBodySize) {
                reply->abort();
                co_return false;
            }
        } else if (status == 200) {
            if (reader.feed(bytes) == SSEDataReader::State::ended) {
                streamEnded = true;
                // The stream ends now, not when the connection does, so the consumer need not wait
                // for the drain. After an error nothing is drained.
                end(stream, reader.error());
                if (reader.error()) {
                    reply->abort();
                    co_return false;
                }
            }
        } else if (status) {
            // With room for 10 bytes and 25 arriving, 10 are kept, the body counts as capped and
            // the reply is aborted. A chunk that fits exactly does not cap it; a further byte
            // does.
            const qsizetype room = maxErrorBodySize - errorBody.size();
            errorBody.append(bytes.first(std::min(room, bytes.size())));
            if (bytes.size() > room) {
                errorBodyCapped = true;
                reply->abort();
                // Leaves the loop, not the function, so the status is still reported below.
                break;
            }
        }
        // Asked after the read, so bytes that came together with the end are still handled.
        if (reply->isFinished()) {
            break;
        }
    }

    if (streamEnded) {
        co_return false;
    }
    // Whatever became of the body, the status is the provider's answer.
    if (status && *status != 200) {
        // Comes before the transport check, because aborting at the cap leaves the reply with a
        // cancelled error, which urlError() would turn into a timeout.
        stream.fail(errorStatus(*reply, *status, errorBody, errorBodyCapped));
    } else if (reply->error() != QNetworkReply::NoError) {
        stream.fail(urlError(reply->error(), host));
    } else if (!status) {
        stream.fail(ServiceError::networkError());
    } else if (endedShortOfItsLength(*reply, received)) {
        stream.fail(URLError{URLError::Code::networkConnectionLost, host});
    } else {
        reader.finish();
        end(stream, withHost(reader.error(), host));
    }
    co_return false;
}

// Takes its arguments by value because start() does not wait for it: they live in this frame, and
// attempt() borrows them while run() awaits it.
QCoro::Task<> run(QNetworkRequest request, QByteArray body, std::shared_ptr<StreamParser> parser,
                  EventStream stream, Options options) {
    std::optional<OptionalMember> member = std::move(options.optionalMember);
    RequestMemberSupport& support = RequestMemberSupport::shared();
    const QString endpoint = StreamedRequest::endpoint(request);
    const QString name = member ? member->name : QString();
    using Support = RequestMemberSupport::Support;
    // Without an optional member the request is treated like one whose member is known to be
    // taken: sent once as it is, with a 400 reported as an error.
    const Support known = member ? support.support(endpoint, name) : Support::taken;
    if (known != Support::unknown) {
        QByteArray sent = known == Support::refused ? std::move(member->bodyWithout) : std::move(body);
        QCoro::Task<bool> only =
            attempt(request, std::move(sent), *parser, stream, options.answerLimit, options.clock, false);
        co_await only;
        co_return;
    }
    // What an answer says of the member is recorded before the answer is
    // read, so a request that follows it already knows.
    const StatusObserver takenAt200 = [&](int status) {
        // Other statuses record nothing: after a 401 or 500 the member stays unknown, and the next
        // request tries it again.
        if (status == 200) {
            support.record(endpoint, name, Support::taken);
        }
    };
    QCoro::Task<bool> first = attempt(request, std::move(body), *parser, stream, options.answerLimit,
                                      options.clock, true, takenAt200);
    if (!co_await first) {
        co_return;
    }
    // Refused for the member or for something else: only an answer to the
    // request without it tells which.
    const StatusObserver refusedUnlessAgain = [&](int status) {
        // A second 400 points to some other cause, so nothing is recorded, and this time the error
        // goes to the stream.
        if (status != 400) {
            qCInfo(TolvaLogger::ai, "%s refused \"%s\"; it is left out of later requests",
                   qUtf8Printable(endpoint), qUtf8Printable(name));
            support.record(endpoint, name, Support::refused);
        }
    };
    QCoro::Task<bool> second = attempt(request, std::move(member->bodyWithout), *parser, stream,
                                       options.answerLimit, options.clock, false, refusedUnlessAgain);
    co_await second;
}

} // namespace

EventStream start(QNetworkRequest request, QByteArray body, std::unique_ptr<StreamParser> parser,
                  Options options) {
    EventStream stream;
    QCoreApplication* app = QCoreApplication::instance();
    // The shared pointer keeps the closure copyable. Its captures are moved out when it runs, so
    // it must run only once.
    auto launch = [request = std::move(request), body = std::move(body),
                   parser = std::shared_ptr<StreamParser>(std::move(parser)), stream,
                   options = std::move(options)]() mutable {
        // Detached on purpose: the stream is the only link to the run.
        run(std::move(request), std::move(body), std::move(parser), stream, std::move(options));
    };
    // On the application's thread the run starts inside this call; from another thread it is
    // queued there. Either way a QCoreApplication must already exist.
    if (QThread::currentThread() == app->thread()) {
        launch();
    } else {
        QMetaObject::invokeMethod(app, std::move(launch), Qt::QueuedConnection);
    }
    return stream;
}

// Requests that differ only in query or fragment share one support record: "/chat?a=1" and "/chat"
// on one host give the same key.
QString endpoint(const QNetworkRequest& request) {
    return request.url().adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

// Tries the millisecond header first, then Retry-After as seconds, then as a date; a number that
// does not parse falls through to the next form.
std::optional<std::chrono::milliseconds> retryAfter(const QByteArray& retryAfterMs,
                                                    const QByteArray& retryAfter, const QByteArray& date) {
    const auto fromSeconds = [](double seconds) {
        // Rounds up so the wait is not cut short, and turns negative waits into zero: 1.0005
        // seconds gives 1001 ms, -3 gives 0.
        return std::chrono::milliseconds(qint64(std::ceil(std::max(seconds, 0.0) * 1000)));
    };
    bool ok = false;
    if (const double ms = retryAfterMs.trimmed().toDouble(&ok); ok && std::isfinite(ms)) {
        return fromSeconds(ms / 1000);
    }
    const QByteArray value = retryAfter.trimmed();
    if (value.isEmpty()) {
        return std::nullopt;
    }
    if (const double seconds = value.toDouble(&ok); ok && std::isfinite(seconds)) {
        return fromSeconds(seconds);
    }
    const QDateTime at = httpDate(value);
    if (!at.isValid()) {
        return std::nullopt;
    }
    // Measures from the server's own Date, so a wrong local clock does not shift the wait: Date
    // 08:49:37 and Retry-After 08:50:07 give 30000 ms. The local clock steps in when Date is
    // missing or unreadable.
    const QDateTime sent = httpDate(date.trimmed());
    const QDateTime now = sent.isValid() ? sent : QDateTime::currentDateTimeUtc();
    return fromSeconds(double(now.msecsTo(at)) / 1000);
}

// Looks for {"error": {"message": "..."}}. An empty message counts as none, and JSON cut off by
// the size cap gives none either, because it no longer parses.
std::optional<QString> parseAPIErrorMessage(const QByteArray& body) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonValue error = document.object().value(QLatin1String("error"));
    if (!error.isObject()) {
        return std::nullopt;
    }
    const QJsonValue message = error.toObject().value(QLatin1String("message"));
    if (!message.isString() || message.toString().isEmpty()) {
        return std::nullopt;
    }
    return message.toString();
}

bool endedShortOfItsLength(const QNetworkReply& reply, qint64 received) {
    const QByteArray encoding = reply.rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity") {
        return false; // the count is of decoded bytes, the length of encoded ones
    }
    // 600 bytes received against a length of 1000 is short. Without a length, as in a chunked
    // body, the result is false and the parser's end marker has to tell.
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() && received < length.toLongLong();
}

URLError urlError(QNetworkReply::NetworkError error, const QString& host) {
    using Code = URLError::Code;
    const auto code = [error] {
        switch (error) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyAuthenticationRequiredError:
            return Code::cannotConnectToHost;
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::ProxyConnectionClosedError:
            return Code::networkConnectionLost;
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::ProxyNotFoundError:
            return Code::cannotFindHost;
        case QNetworkReply::TimeoutError:
        case QNetworkReply::ProxyTimeoutError:
        // Only the reader's idle limit aborts a reply that its reader still wants.
        case QNetworkReply::OperationCanceledError:
            return Code::timedOut;
        case QNetworkReply::SslHandshakeFailedError:
            return Code::secureConnectionFailed;
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::BackgroundRequestNotAllowedError:
            return Code::notConnectedToInternet;
        case QNetworkReply::ProtocolUnknownError:
            return Code::badURL;
        case QNetworkReply::TooManyRedirectsError:
        case QNetworkReply::InsecureRedirectError:
        case QNetworkReply::ProtocolInvalidOperationError:
        case QNetworkReply::ProtocolFailure:
            return Code::badServerResponse;
        // Qt's HTTP content errors, such as ContentNotFoundError, map to this too, but attempt()
        // reports a status other than 200 before it asks for a mapping.
        default:
            return Code::unknown;
        }
    }();
    return URLError{code, host};
}

} // namespace StreamedRequest

} // namespace tolva
