#pragma once

#include "os/clock.h"
#include "providers/answer_size_limit.h"
#include "providers/event_stream.h"
#include "providers/stream_parser.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <chrono>
#include <memory>
#include <optional>

namespace tolva {

// The streamed request run every provider client shares: sends a prepared request
// through the one streaming session and returns the answer's event stream at once.
// Status 200 goes line by line to `parser`; any other status ends the stream with
// apiError carrying the provider's message and the wait it asks for; transport
// failures end it with their URLError, and so does an answer cut short before
// its format's end, and an answer past its size limit ends with answerTooLong.
// A wait for the head or the next piece longer than the session's idle limit
// ends it with timedOut; an answer that keeps coming is read to its end however
// long it takes.
// Bodies are read through a bounded buffer. A consumer that finishes the
// stream early aborts the request.
namespace StreamedRequest {

// At most this much of an error body is kept; the rest is not read.
inline constexpr qsizetype maxErrorBodySize = 64 * 1024;
// How far ahead of the reading the transport may buffer a body.
inline constexpr qint64 readBufferSize = 256 * 1024;

// A member of the body that some endpoints of the format refuse. While the
// endpoint's support for it is unknown (RequestMemberSupport), a 400 answer to
// the body with it is dropped and the request sent once more as `bodyWithout`;
// when that answer is no 400, the endpoint refused the member, and later
// requests go without it at once. A 200 answer to the body with it means the
// endpoint takes it, and a later 400 is the provider's answer.
struct OptionalMember {
    QString name;
    QByteArray bodyWithout;
};

struct Options {
    // The characters of text and thinking the answer may have (AnswerSizeLimit).
    qint64 answerLimit = AnswerSizeLimit::kDefault;
    std::optional<OptionalMember> optionalMember;
    // Keeps the session's idle limit; must outlive the request.
    std::reference_wrapper<Clock> clock = Clock::system();
};

// The endpoint of a request, as RequestMemberSupport knows it: its address
// without query or fragment.
QString endpoint(const QNetworkRequest& request);

// May be called from any thread; the request itself runs on the GUI thread.
EventStream start(QNetworkRequest request, QByteArray body, std::unique_ptr<StreamParser> parser,
                  Options options = {});

// How long an error answer asks the client to wait: "retry-after-ms" in
// milliseconds, else "Retry-After" in seconds or as an HTTP date (counted from
// the answer's own "Date", else from now). Past dates wait 0; no value when
// neither header holds a number or date.
std::optional<std::chrono::milliseconds> retryAfter(const QByteArray& retryAfterMs,
                                                    const QByteArray& retryAfter, const QByteArray& date);

// The provider's message from a JSON error body {"error": {"message": "..."}}.
std::optional<QString> parseAPIErrorMessage(const QByteArray& body);

// Whether the body of a finished reply stopped short of its announced length after
// `received` bytes. Qt now and then reports a clean finish when the peer closes
// the connection in mid-body, so a length that was not reached is a lost
// connection. A compressed body is never counted short (Qt counts decoded bytes).
bool endedShortOfItsLength(const QNetworkReply& reply, qint64 received);

// The transport failure of a reply as a URL-loading code; `host` becomes the
// error's detail. NoError gives unknown.
URLError urlError(QNetworkReply::NetworkError error, const QString& host);

} // namespace StreamedRequest

} // namespace tolva
