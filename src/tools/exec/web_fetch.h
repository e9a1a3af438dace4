#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <chrono>
#include <expected>
#include <optional>

class QNetworkAccessManager;

namespace tolva {

// What a GET brought back.
struct WebResponse {
    // Absent when the answer was not an HTTP one.
    std::optional<int> status;
    QByteArray body;
};

// The one place the web-reading tools fetch pages. Only http and https addresses
// with a host are fetched: a file:, data: or qrc: address would let a page or a
// model read the machine's own files past every folder check.
namespace WebFetch {

using Headers = QList<QPair<QByteArray, QByteArray>>;

bool isWebAddress(const QUrl& url);

// The session every tool request goes through; GUI thread only.
QNetworkAccessManager& session();

// GETs `url` with `headers`, redirects followed as far as they stay as safe, and
// gives up after `timeout` without data. The body is read whole. A failure is
// described without the address (which may carry a secret), only its host. Runs
// on the GUI thread, through one session made on first use.
QCoro::Task<std::expected<WebResponse, QString>> get(QUrl url, Headers headers,
                                                     std::chrono::milliseconds timeout);

} // namespace WebFetch

} // namespace tolva
