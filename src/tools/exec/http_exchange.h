#pragma once

#include "core/cancellation_token.h"
#include "tools/exec/web_fetch.h"
#include "tools/judged_call.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHostAddress>
#include <QString>
#include <QUrl>
#include <chrono>
#include <expected>

namespace tolva {

// Requests of any method and downloads to a file, for the tools that talk to web
// services, through the session the web-reading tools share (GUI thread only).
// Only http and https addresses are reached. A response cut short before its end
// is a failure, not a shorter answer; an HTTP error status is an answer. Failures
// are described without the address, which may carry a secret. The run's
// cancellation aborts the transfer.
//
// With an address given, the connection goes to that address and no other, while
// the request still names the host (its Host field, the name its certificate is
// checked against): a name that resolves elsewhere by the time of the request
// cannot move it. Redirects are then followed only on the same host, to the same
// address; one to another host is a failure, as nobody judged where it leads.
namespace HttpExchange {

struct Request {
    QUrl url;
    QByteArray method = "GET";
    WebFetch::Headers headers;
    // Sent as it stands when not empty.
    QByteArray body;
    // Without data for this long, the transfer fails.
    std::chrono::milliseconds timeout{30000};
    // Where the connection goes; the host name's answer of the moment when absent.
    std::optional<QHostAddress> address;
};

// Whether `method` can stand as a request method: an HTTP token (letters, digits
// and !#$%&'*+-.^_`|~). Anything else would change the request line itself.
bool isMethod(QByteArrayView method);
// Whether a header field of this name and value can be sent as it stands: a
// token name and a value without line breaks or NUL, so no field adds another.
bool isHeaderField(QByteArrayView name, QByteArrayView value);

QCoro::Task<std::expected<WebResponse, QString>> send(Request request, CancellationToken cancellation);

// Saves the body at `url` as the file at the place `target` (whose folder must
// exist), beneath its held folder (AtomicFile::HeldWrite): written to a
// temporary file beside it, which replaces the target only once the whole body
// has arrived, so a failed download leaves the old file as it was. A replaced
// file keeps its mode. The status is not looked at: an error page is a body like
// any other.
QCoro::Task<std::expected<void, QString>> download(QUrl url, OpenedPlace target,
                                                   std::chrono::milliseconds timeout,
                                                   CancellationToken cancellation,
                                                   std::optional<QHostAddress> address = std::nullopt);

} // namespace HttpExchange

} // namespace tolva
