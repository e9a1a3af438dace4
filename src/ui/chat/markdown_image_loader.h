#pragma once

#include <QByteArray>
#include <QFutureWatcher>
#include <QHostAddress>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>

class QAbstractSocket;
class QLabel;
class QTimer;

namespace tolva {

class ThemeManager;

// An address on the public internet: not loopback, private (10/8, 172.16/12,
// 192.168/16, fc00::/7), link-local, shared (100.64/10), unspecified, multicast
// or broadcast, and not one of those wrapped in an IPv6 form.
bool isPublicAddress(const QHostAddress& address);

// A web address (http or https) with a host and no user name or password.
bool isFetchableImageUrl(const QUrl& url);

// Where and how much a remote image of an answer may be fetched. Answers are
// model text, so an image address must not reach into the user's machine or
// network: every address a host name resolves to is checked, and the
// connection goes to the checked address itself, never to a second lookup.
struct RemoteImagePolicy {
    qint64 maxBytes = 8 * 1024 * 1024;
    std::chrono::milliseconds timeLimit{15000};
    int maxRedirects = 3;
    // Wider or taller images are refused before they are decoded.
    int maxPixelDimension = 8192;
    std::function<bool(const QHostAddress&)> allowsAddress = isPublicAddress;

    static const RemoteImagePolicy& standard();
};

// An image's bytes decoded, off the GUI thread.
struct DecodedImage {
    QImage image;
    // Why there is no image; empty when there is one.
    QString error;
};

// Decodes `bytes` as an image no wider or taller than `maxPixelDimension`
// (larger ones are refused from their header, before any pixel is decoded),
// reduced to fit within `fitInto` when it is larger. Touches nothing but its
// arguments, so it runs on any thread.
DecodedImage decodeImage(QByteArray bytes, int maxPixelDimension, QSize fitInto);

// One fetch of one image: a plain GET over HTTP/1.1 that follows a few
// redirects, each hop checked like the first, and a decode on a worker thread.
// Ends with exactly one of the two signals; destroying it ends the fetch
// silently, and a decode still running then has its image dropped.
class RemoteImageRequest final : public QObject {
    Q_OBJECT
public:
    // Images larger than `decodeBound` are decoded reduced to fit it.
    RemoteImageRequest(QUrl url, RemoteImagePolicy policy, QSize decodeBound, QObject* parent = nullptr);
    ~RemoteImageRequest() override;

    void start();

Q_SIGNALS:
    void loaded(const QImage& image);
    // The reason is for the log; the user sees only that it failed.
    void failed(const QString& reason);

private:
    void fetch(const QUrl& url);
    void connectTo(const QHostAddress& address);
    void sendRequest();
    void readResponse();
    bool readHeader();
    void readBody();
    void endOfStream();
    void finishBody();
    void fail(const QString& reason);
    void dropSocket();

    RemoteImagePolicy policy_;
    QSize decodeBound_;
    QUrl url_;
    int redirects_ = 0;
    QFutureWatcher<DecodedImage> decoding_;
    QTimer* deadline_;
    QAbstractSocket* socket_ = nullptr;
    QByteArray buffer_;
    bool headerDone_ = false;
    bool chunked_ = false;
    qint64 contentLength_ = -1;
    // Data still due in the current chunk; -1 while its size line is awaited.
    qint64 chunkRemaining_ = -1;
    QByteArray body_;
    bool finished_ = false;
    int lookupId_ = -1;
};

// An image an answer refers to: a small progress row while it loads, an error
// chip when it fails, and once loaded the image fitted into at most 600 by 400
// points with rounded corners. The texts are plain text.
class MarkdownImageLoader final : public QWidget {
    Q_OBJECT
public:
    enum class State { loading, loaded, failed };

    static constexpr int kMaximumWidth = 600;
    static constexpr int kMaximumHeight = 400;
    // What is kept of a larger image: its frame at twice the pixel density.
    static constexpr QSize kDecodeBound{2 * kMaximumWidth, 2 * kMaximumHeight};

    MarkdownImageLoader(ThemeManager& theme, QUrl url, QString alt,
                        const RemoteImagePolicy& policy = RemoteImagePolicy::standard(),
                        QWidget* parent = nullptr);
    ~MarkdownImageLoader() override;

    State state() const;
    const QImage& image() const { return image_; }
    const QUrl& url() const { return url_; }
    const QString& alt() const { return alt_; }
    // The text of the loading row or the error chip.
    QString statusText() const;
    // The size the image is drawn at for a width on offer.
    QSize imageSizeFor(int availableWidth) const;

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void stateChanged(tolva::MarkdownImageLoader::State state);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void load();
    void showState();

    ThemeManager& theme_;
    QUrl url_;
    QString alt_;
    RemoteImagePolicy policy_;
    QImage image_;
    bool loadFailed_ = false;
    QPointer<RemoteImageRequest> request_;
    QLabel* status_;
};

} // namespace tolva
