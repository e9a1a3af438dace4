/*
 * Fetches one remote image over a hand-written HTTP/1.1 exchange, decodes it on a worker thread
 * and draws it in a chat widget. The widget creates a request when it is first shown. The request
 * then moves from address check to connection, header, body and decode, driven by timer, lookup
 * and socket signals. A redirect sends it back to the address check with its per-hop state
 * cleared, while the redirect count and the deadline carry on. The finished flag marks the end of
 * the transfer, so late socket or timer events change nothing, and the result comes back to the
 * widget through one of two signals.
 */
#include "ui/chat/markdown_image_loader.h"

#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QHostInfo>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <array>
#include <utility>

namespace tolva {

namespace {

// Both limits bound what may pile up in the buffer while a terminator is still awaited: the blank
// line after the header, or the end of a chunk's size line.
constexpr qsizetype kMaximumHeaderBytes = 64 * 1024;
constexpr qsizetype kMaximumChunkLine = 1024;

bool inAnyIPv4Subnet(const QHostAddress& address) {
    static const std::array<std::pair<const char*, int>, 10> reserved{{
        {"0.0.0.0", 8},
        {"10.0.0.0", 8},
        {"100.64.0.0", 10},
        {"127.0.0.0", 8},
        {"169.254.0.0", 16},
        {"172.16.0.0", 12},
        {"192.0.0.0", 24},
        {"192.168.0.0", 16},
        {"198.18.0.0", 15},
        {"240.0.0.0", 4},
    }};
    for (const auto& [network, prefix] : reserved) {
        if (address.isInSubnet(QHostAddress(QString::fromLatin1(network)), prefix)) {
            return true;
        }
    }
    return false;
}

// The IPv4 address an IPv6 transition form carries in its bits.
std::optional<QHostAddress> embeddedIPv4(const QHostAddress& address) {
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    const auto fromBytes = [&](int offset) {
        return QHostAddress((quint32(bytes[offset]) << 24) | (quint32(bytes[offset + 1]) << 16) |
                            (quint32(bytes[offset + 2]) << 8) | quint32(bytes[offset + 3]));
    };
    // The inner address sits in the last four bytes here: 64:ff9b::a00:1 ends in 0a 00 00 01 and
    // yields 10.0.0.1.
    if (address.isInSubnet(QHostAddress(QStringLiteral("64:ff9b::")), 96)) {
        return fromBytes(12);
    }
    if (address.isInSubnet(QHostAddress(QStringLiteral("2002::")), 16)) {
        return fromBytes(2);
    }
    return std::nullopt;
}

} // namespace

// Runs from the general address classes to the IPv4 table to the IPv6 wrappers, and refuses as
// soon as one matches.
bool isPublicAddress(const QHostAddress& input) {
    QHostAddress address = input;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        bool mapped = false;
        const quint32 v4 = address.toIPv4Address(&mapped);
        if (mapped) {
            address = QHostAddress(v4);
        }
    }
    if (address.isNull() || address.isLoopback() || address.isMulticast() || address.isBroadcast() ||
        address.isLinkLocal() || address.isSiteLocal() || address.isUniqueLocalUnicast()) {
        return false;
    }
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        return !inAnyIPv4Subnet(address);
    }
    if (address.protocol() != QAbstractSocket::IPv6Protocol) {
        return false;
    }
    // The unspecified address and the old IPv4-compatible forms, and Teredo,
    // whose inner address cannot be checked.
    if (address.isInSubnet(QHostAddress(QStringLiteral("::")), 96) ||
        address.isInSubnet(QHostAddress(QStringLiteral("2001::")), 32)) {
        return false;
    }
    // The inner address goes through the same tests. The recursion is one level deep, because what
    // is extracted is IPv4 and returns before this point.
    if (const std::optional<QHostAddress> inner = embeddedIPv4(address)) {
        return isPublicAddress(*inner);
    }
    return true;
}

// Applied to each hop as well as to the first address, so a redirect to another scheme, such as a
// local file, is refused too.
bool isFetchableImageUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty() &&
           url.userInfo().isEmpty();
}

// Built on first use and shared from then on; the widget and the request each keep a copy of the
// policy they are given.
const RemoteImagePolicy& RemoteImagePolicy::standard() {
    static const RemoteImagePolicy policy;
    return policy;
}

// Takes the bytes by value so that the buffer device has storage of its own for as long as the
// reader needs it.
DecodedImage decodeImage(QByteArray bytes, int maxPixelDimension, QSize fitInto) {
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device);
    // Asks the reader for the dimensions without decoding pixels, which lets both comparisons
    // below come before the expensive read.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > maxPixelDimension || size.height() > maxPixelDimension)) {
        return {.image = {}, .error = QStringLiteral("image too large")};
    }
    // Scaling inside the reader avoids keeping a full-size copy. With a bound of 1200 by 800, 4000
    // by 1000 becomes 1200 by 300. A very flat 8000 by 1 would round to a height of 0, so each
    // side is raised to at least 1.
    if (size.isValid() && (size.width() > fitInto.width() || size.height() > fitInto.height())) {
        reader.setScaledSize(size.scaled(fitInto, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return {.image = {}, .error = QStringLiteral("not an image")};
    }
    return {.image = std::move(image), .error = {}};
}

// Only wires up the timer and the decode watcher; nothing touches the network until start().
RemoteImageRequest::RemoteImageRequest(QUrl url, RemoteImagePolicy policy, QSize decodeBound, QObject* parent)
    : QObject(parent), policy_(std::move(policy)), decodeBound_(decodeBound), url_(std::move(url)),
      deadline_(new QTimer(this)) {
    deadline_->setSingleShot(true);
    connect(deadline_, &QTimer::timeout, this, [this] { fail(QStringLiteral("timed out")); });
    // Decode errors are emitted directly rather than through fail(), which returns early once
    // finishBody() has set finished_ and would leave the receiver without a signal.
    connect(&decoding_, &QFutureWatcher<DecodedImage>::finished, this, [this] {
        const DecodedImage decoded = decoding_.result();
        if (decoded.image.isNull()) {
            Q_EMIT failed(decoded.error);
        } else {
            Q_EMIT loaded(decoded.image);
        }
    });
}

// The socket and the timer are children and go with this object; a pending lookup is not, so it is
// cancelled by its id.
RemoteImageRequest::~RemoteImageRequest() {
    if (lookupId_ >= 0) {
        QHostInfo::abortHostLookup(lookupId_);
    }
}

// Connect to the signals before calling this: a bad URL or a refused literal address emits
// failed() before it returns. The deadline starts here once and spans all redirects.
void RemoteImageRequest::start() {
    deadline_->start(policy_.timeLimit);
    fetch(url_);
}

// Starts one hop. Everything parsed from the previous response is reset, including leftover
// redirect body bytes in buffer_; redirects_ is deliberately not, or the limit would never be
// reached.
void RemoteImageRequest::fetch(const QUrl& url) {
    if (!isFetchableImageUrl(url)) {
        fail(QStringLiteral("not a web address"));
        return;
    }
    url_ = url;
    buffer_.clear();
    body_.clear();
    headerDone_ = false;
    chunked_ = false;
    contentLength_ = -1;
    chunkRemaining_ = -1;

    // A host written as a numeric address needs no lookup, but must pass the same policy as a
    // resolved one.
    QHostAddress literal;
    if (literal.setAddress(url.host())) {
        if (!policy_.allowsAddress(literal)) {
            fail(QStringLiteral("address not allowed"));
            return;
        }
        connectTo(literal);
        return;
    }
    lookupId_ = QHostInfo::lookupHost(url.host(), this, [this](const QHostInfo& info) {
        lookupId_ = -1;
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
            fail(QStringLiteral("host not found"));
            return;
        }
        // Every address must pass: a name that also resolves inwards is refused
        // rather than trusted to pick the outward one.
        for (const QHostAddress& address : info.addresses()) {
            if (!policy_.allowsAddress(address)) {
                fail(QStringLiteral("address not allowed"));
                return;
            }
        }
        // Only the first address is tried; if it cannot be reached the request fails instead of
        // moving on to the next.
        connectTo(info.addresses().constFirst());
    });
}

void RemoteImageRequest::connectTo(const QHostAddress& address) {
    const bool secure = url_.scheme().toLower() == u"https";
    // The port in the URL wins; 443 or 80 is only the default for the scheme.
    const quint16 port = static_cast<quint16>(url_.port(secure ? 443 : 80));
    if (secure) {
        if (!QSslSocket::supportsSsl()) {
            fail(QStringLiteral("no TLS support"));
            return;
        }
        auto* socket = new QSslSocket(this);
        socket_ = socket;
        // The request waits for encrypted, not connected, so that nothing is written before the
        // handshake is done.
        connect(socket, &QSslSocket::encrypted, this, &RemoteImageRequest::sendRequest);
        connect(socket, &QSslSocket::readyRead, this, &RemoteImageRequest::readResponse);
        connect(socket, &QSslSocket::disconnected, this, [this] { endOfStream(); });
        connect(socket, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            if (error == QAbstractSocket::RemoteHostClosedError) {
                endOfStream();
            } else {
                fail(QStringLiteral("connection failed"));
            }
        });
        // The address is connected as a literal, so nothing resolves the name
        // again; the certificate is still checked against the name.
        socket->connectToHostEncrypted(address.toString(), port, url_.host());
        return;
    }
    auto* socket = new QTcpSocket(this);
    socket_ = socket;
    connect(socket, &QTcpSocket::connected, this, &RemoteImageRequest::sendRequest);
    connect(socket, &QTcpSocket::readyRead, this, &RemoteImageRequest::readResponse);
    // A closing server can raise both this signal and a remote-closed error. Both lead to
    // endOfStream(), which ignores the second once the socket has been dropped.
    connect(socket, &QTcpSocket::disconnected, this, [this] { endOfStream(); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError) {
            endOfStream();
        } else {
            fail(QStringLiteral("connection failed"));
        }
    });
    socket->connectToHost(address, port);
}

void RemoteImageRequest::sendRequest() {
    if (!socket_) {
        return;
    }
    // The request line needs a path even when the URL has none: an empty path with the query x=1
    // is sent as /?x=1.
    QByteArray target = url_.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty()) {
        target = "/";
    }
    if (url_.hasQuery()) {
        target += '?' + url_.query(QUrl::FullyEncoded).toLatin1();
    }
    // An IPv6 host goes in brackets, since its colons would otherwise run into the port separator.
    // The port is added only when the URL names one.
    QByteArray host = url_.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':')) {
        host = '[' + host + ']';
    }
    if (url_.port() != -1) {
        host += ':' + QByteArray::number(url_.port());
    }
    // Asking for identity encoding matters because the body goes to the decoder without being
    // decompressed. Asking to close lets a body without a length be ended by the disconnect.
    socket_->write("GET " + target + " HTTP/1.1\r\nHost: " + host +
                   "\r\nUser-Agent: Tolva\r\nAccept: image/*\r\nAccept-Encoding: identity\r\n"
                   "Connection: close\r\n\r\n");
}

// Called for each arrival of data, in pieces of any size, so buffer_ keeps whatever the parsers
// cannot use yet.
void RemoteImageRequest::readResponse() {
    if (!socket_ || finished_) {
        return;
    }
    QAbstractSocket* socket = socket_;
    buffer_ += socket->readAll();
    if (!headerDone_ && !readHeader()) {
        return;
    }
    if (socket_ == socket) {
        readBody();
    }
}

// Returns true only once a complete header with status 200 has been accepted. False means more
// data is needed, a redirect was started or the request failed; in each case the caller must leave
// the body alone.
bool RemoteImageRequest::readHeader() {
    const qsizetype end = buffer_.indexOf("\r\n\r\n");
    if (end < 0) {
        if (buffer_.size() > kMaximumHeaderBytes) {
            fail(QStringLiteral("header too large"));
        }
        return false;
    }
    // Splitting at the line feed leaves a carriage return on each line, which the trimming below
    // removes.
    const QList<QByteArray> lines = buffer_.left(end).split('\n');
    // Bytes after the blank line already belong to the body and stay in buffer_ for readBody().
    buffer_.remove(0, end + 4);
    const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
    if (status.size() < 2 || !status[0].startsWith("HTTP/1.")) {
        fail(QStringLiteral("not an HTTP response"));
        return false;
    }
    const int code = status[1].toInt();
    QByteArray location;
    QByteArray transferEncoding;
    QByteArray length;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Lines without a name before the colon are skipped. If a header is repeated, the last
        // value counts.
        const qsizetype colon = lines[i].indexOf(':');
        if (colon <= 0) {
            continue;
        }
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        if (name == "location") {
            location = value;
        } else if (name == "transfer-encoding") {
            transferEncoding = value.toLower();
        } else if (name == "content-length") {
            length = value;
        }
    }
    if (code == 301 || code == 302 || code == 303 || code == 307 || code == 308) {
        // The count rises before it is compared: with a limit of 3, the third redirect is followed
        // and the fourth fails. A redirect without a target ends with the same reason.
        if (location.isEmpty() || ++redirects_ > policy_.maxRedirects) {
            fail(QStringLiteral("too many redirects"));
            return false;
        }
        // A relative target is resolved against the current hop, so this has to happen before
        // fetch() replaces url_.
        const QUrl next = url_.resolved(QUrl::fromEncoded(location));
        // The old socket goes first, because connectTo() overwrites socket_ and signals from the
        // old connection would be taken for the new one's.
        dropSocket();
        fetch(next);
        return false;
    }
    if (code != 200) {
        fail(QStringLiteral("status %1").arg(code));
        return false;
    }
    headerDone_ = true;
    chunked_ = transferEncoding.contains("chunked");
    // Chunked encoding takes precedence and the length is then ignored. Without either,
    // contentLength_ stays -1 and the body runs until the connection closes.
    if (!chunked_ && !length.isEmpty()) {
        bool ok = false;
        contentLength_ = length.toLongLong(&ok);
        if (!ok || contentLength_ < 0) {
            fail(QStringLiteral("bad length"));
            return false;
        }
        // Refuses an announced oversize before waiting for the body; readBody() still counts the
        // bytes, since a length may be absent.
        if (contentLength_ > policy_.maxBytes) {
            fail(QStringLiteral("image too large"));
            return false;
        }
    }
    return true;
}

void RemoteImageRequest::readBody() {
    if (!chunked_) {
        body_ += buffer_;
        buffer_.clear();
        if (body_.size() > policy_.maxBytes) {
            fail(QStringLiteral("image too large"));
        } else if (contentLength_ >= 0 && body_.size() >= contentLength_) {
            body_.truncate(contentLength_);
            finishBody();
        }
        return;
    }
    // Takes as many chunks as the buffer holds and returns when it runs dry, to resume at the same
    // step later. For "5;x=y", a line break, "hello", a line break and "0", it reads size 5,
    // appends hello, drops the break and finishes at the zero size.
    for (;;) {
        if (chunkRemaining_ < 0) {
            const qsizetype lineEnd = buffer_.indexOf("\r\n");
            if (lineEnd < 0) {
                if (buffer_.size() > kMaximumChunkLine) {
                    fail(QStringLiteral("bad chunk"));
                }
                return;
            }
            bool ok = false;
            // Sizes are hexadecimal, so 1A means 26 bytes; anything after a semicolon is an
            // extension and is ignored.
            const qint64 size = buffer_.left(lineEnd).split(';').constFirst().trimmed().toLongLong(&ok, 16);
            buffer_.remove(0, lineEnd + 2);
            if (!ok || size < 0) {
                fail(QStringLiteral("bad chunk"));
                return;
            }
            // A zero size ends the body. Trailing header lines are not waited for, as the socket
            // is dropped at once.
            if (size == 0) {
                finishBody();
                return;
            }
            chunkRemaining_ = size;
        }
        // Zero here means the data is complete but its line break had not arrived by the last
        // call; the loop then goes straight on to the break.
        if (chunkRemaining_ > 0) {
            const qsizetype taken = std::min<qint64>(chunkRemaining_, buffer_.size());
            body_ += buffer_.left(taken);
            buffer_.remove(0, taken);
            chunkRemaining_ -= taken;
            if (body_.size() > policy_.maxBytes) {
                fail(QStringLiteral("image too large"));
                return;
            }
            if (chunkRemaining_ > 0) {
                return;
            }
        }
        // The line break after a chunk's data.
        if (buffer_.size() < 2) {
            return;
        }
        buffer_.remove(0, 2);
        chunkRemaining_ = -1;
    }
}

void RemoteImageRequest::endOfStream() {
    if (finished_ || !socket_) {
        return;
    }
    // The last bytes can arrive together with the close and may still complete the body, so they
    // are read before the ending is judged.
    readResponse();
    if (finished_ || !socket_) {
        return;
    }
    // Only a body without a length or chunks may end with the connection.
    if (headerDone_ && !chunked_ && contentLength_ < 0) {
        finishBody();
    } else {
        fail(QStringLiteral("connection closed early"));
    }
}

// Ends the transfer but not the request: loaded() or failed() follows when the decode lands. The
// deadline is stopped here and does not cover decoding.
void RemoteImageRequest::finishBody() {
    if (finished_) {
        return;
    }
    finished_ = true;
    deadline_->stop();
    dropSocket();
    // Decoding a large image takes far longer than a frame; the worker gets the
    // bytes and its own copy of the limits, never this object.
    decoding_.setFuture(
        QtConcurrent::run(decodeImage, std::exchange(body_, {}), policy_.maxPixelDimension, decodeBound_));
}

// The first outcome wins, so later calls do nothing. The signal comes last, after the timer,
// lookup and socket have been dealt with.
void RemoteImageRequest::fail(const QString& reason) {
    if (finished_) {
        return;
    }
    finished_ = true;
    deadline_->stop();
    if (lookupId_ >= 0) {
        QHostInfo::abortHostLookup(lookupId_);
        lookupId_ = -1;
    }
    dropSocket();
    Q_EMIT failed(reason);
}

// The order matters: abort() can emit disconnected, which would re-enter endOfStream() if the
// socket were still connected to this object. Deletion is deferred because this often runs inside
// one of the socket's own signals.
void RemoteImageRequest::dropSocket() {
    if (!socket_) {
        return;
    }
    QAbstractSocket* socket = std::exchange(socket_, nullptr);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

MarkdownImageLoader::MarkdownImageLoader(ThemeManager& theme, QUrl url, QString alt,
                                         const RemoteImagePolicy& policy, QWidget* parent)
    : QWidget(parent), theme_(theme), url_(std::move(url)), alt_(std::move(alt)), policy_(policy),
      status_(new QLabel(this)) {
    setObjectName(QStringLiteral("MarkdownImageLoader"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(6);
    // The alt text comes from the answer; as plain text, any markup in it is shown literally.
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->setFont(Typography::captionSmall());
    row->addWidget(status_);
    connect(&theme_, &ThemeManager::changed, this, [this] { showState(); });
    showState();
}

MarkdownImageLoader::~MarkdownImageLoader() = default;

// The state is derived from the image and the failure flag. The image is tested first, so it
// counts as loaded even if an earlier attempt failed.
MarkdownImageLoader::State MarkdownImageLoader::state() const {
    if (!image_.isNull()) {
        return State::loaded;
    }
    return loadFailed_ ? State::failed : State::loading;
}

// Alt text replaces both standard messages, so with it only the warning sign added in showState()
// tells a failure from loading.
QString MarkdownImageLoader::statusText() const {
    if (!alt_.isEmpty()) {
        return alt_;
    }
    return state() == State::failed ? QStringLiteral("Failed to load image")
                                    : QStringLiteral("Loading image...");
}

// Scales up as well as down. A 300 by 200 image offered 500 points becomes 500 by 333, and a 400
// by 800 one offered 600 is held to 200 by 400 by the height limit. The width is kept at 1 or more
// for layouts that offer none.
QSize MarkdownImageLoader::imageSizeFor(int availableWidth) const {
    if (image_.isNull()) {
        return {};
    }
    const QSize frame(std::max(1, std::min(availableWidth, kMaximumWidth)), kMaximumHeight);
    return image_.size().scaled(frame, Qt::KeepAspectRatio);
}

bool MarkdownImageLoader::hasHeightForWidth() const {
    return !image_.isNull();
}

int MarkdownImageLoader::heightForWidth(int width) const {
    return image_.isNull() ? QWidget::heightForWidth(width) : imageSizeFor(width).height();
}

// Hints at the widest drawing; when the layout gives less, heightForWidth() supplies the matching
// height.
QSize MarkdownImageLoader::sizeHint() const {
    return image_.isNull() ? QWidget::sizeHint() : imageSizeFor(kMaximumWidth);
}

void MarkdownImageLoader::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Fetching waits until the widget is shown. A running request blocks a second one, but after a
    // failure the request deletes itself and request_ becomes null, so showing the widget again
    // makes another attempt.
    if (image_.isNull() && !request_) {
        load();
    }
}

void MarkdownImageLoader::load() {
    auto* request = new RemoteImageRequest(url_, policy_, kDecodeBound, this);
    request_ = request;
    // Both signals are connected before start(), which can fail immediately. The request is
    // deleted later rather than here, since it is still emitting and may still be inside start().
    connect(request, &RemoteImageRequest::loaded, this, [this, request](const QImage& image) {
        image_ = image;
        request->deleteLater();
        showState();
        Q_EMIT stateChanged(state());
    });
    connect(request, &RemoteImageRequest::failed, this, [this, request](const QString&) {
        loadFailed_ = true;
        request->deleteLater();
        showState();
        Q_EMIT stateChanged(state());
    });
    request->start();
}

// Brings label, size policy and painting in line with state(), so image_ or loadFailed_ must be
// set before it is called. It also runs on theme changes to pick up new colours.
void MarkdownImageLoader::showState() {
    const State current = state();
    const ThemePalette palette = theme_.palette();
    QPalette colours = status_->palette();
    colours.setColor(QPalette::WindowText, palette.textMuted().resolved(this->palette()));
    status_->setPalette(colours);
    status_->setVisible(current != State::loaded);
    status_->setText(current == State::failed ? QStringLiteral("\u26A0 ") + statusText() : statusText());
    setSizePolicy(current == State::loaded ? QSizePolicy::Preferred : QSizePolicy::Maximum,
                  current == State::loaded ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    // Setting the two directions above builds a fresh policy with height-for-width off, so the
    // flag has to be added afterwards.
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(current == State::loaded);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

void MarkdownImageLoader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ThemePalette palette = theme_.palette();
    // The chip is only the background; the label, a child widget, draws its text on top. While
    // loading, nothing is painted here.
    if (state() == State::failed) {
        QPainterPath chip;
        chip.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(chip, palette.bgCard().resolved(this->palette()));
        return;
    }
    if (state() != State::loaded) {
        return;
    }
    const QSize size = imageSizeFor(width());
    // Centres the image within the 600-point frame, not the whole widget: for a 200-wide image in
    // a 900-wide widget the left offset is (600 - 200) / 2 = 200.
    const int frameWidth = std::min(width(), kMaximumWidth);
    const QRectF target(QPointF((frameWidth - size.width()) / 2.0, 0), QSizeF(size));
    QPainterPath corners;
    // The half-point inset puts the centre of the 1-wide border on pixel middles and keeps its
    // outer edge within the image's rectangle.
    corners.addRoundedRect(target.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.save();
    painter.setClipPath(corners);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image_);
    // Drops the clip before the border is drawn; otherwise the outer half of the line would be cut
    // away.
    painter.restore();
    painter.setPen(QPen(palette.borderSubtle().resolved(this->palette()), 1));
    painter.drawPath(corners);
}

} // namespace tolva

#include "moc_markdown_image_loader.cpp"
