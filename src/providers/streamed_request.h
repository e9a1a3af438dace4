#pragma once

#include "providers/event_stream.h"
#include "providers/stream_parser.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>
#include <optional>

namespace tolva {

// The streamed request run every provider client shares: sends a prepared request
// through the one streaming session and returns the answer's event stream at once.
// Status 200 goes line by line to `parser`; any other status ends the stream with
// apiError carrying the provider's message; transport failures end it with their
// URLError. The request runs on until its answer ends or times out, whether or not
// the consumer keeps reading.
namespace StreamedRequest {

// At most this much of an error body is kept; the rest is not read.
inline constexpr qsizetype maxErrorBodySize = 64 * 1024;

// May be called from any thread; the request itself runs on the GUI thread.
EventStream start(QNetworkRequest request, QByteArray body, std::unique_ptr<StreamParser> parser);

// The provider's message from a JSON error body {"error": {"message": "..."}}.
std::optional<QString> parseAPIErrorMessage(const QByteArray& body);

// The transport failure of a reply as a URL-loading code; `host` becomes the
// error's detail. NoError gives unknown.
URLError urlError(QNetworkReply::NetworkError error, const QString& host);

} // namespace StreamedRequest

} // namespace tolva
