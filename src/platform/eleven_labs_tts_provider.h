#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <expected>

class QNetworkAccessManager;
class QNetworkReply;

namespace tolva {

class UserDefaults;

// The client of the cloud text-to-speech endpoint: text in, MPEG audio out. One
// request at a time; a new one or cancel() abandons the one in flight, whose
// answer is then never reported.
//
// The key travels only in a header, only over https (plain http only to a
// loopback host, and only where a test allowed it), and only to the configured
// origin: a redirect elsewhere fails the request before anything is sent there.
class ElevenLabsTTSProvider final : public QObject {
    Q_OBJECT

public:
    // The user default naming the service's origin, such as "https://api.example".
    inline static const QString kHostKey = QStringLiteral("ElevenLabsAPIHost");
    static QUrl defaultHost();

    struct TTSError {
        enum class Kind { badResponse, missingKey, emptyAudio, transport };
        Kind kind = Kind::badResponse;
        // badResponse: the status, or -1 when no request address could be made.
        int status = -1;
        // transport: the network layer's words; it never holds the key.
        QString detail;

        QString description() const;
    };

    explicit ElevenLabsTTSProvider(UserDefaults& defaults, QObject* parent = nullptr);
    ~ElevenLabsTTSProvider() override;

    // Lets a test server on 127.0.0.1 speak plain http.
    void setAllowsLoopbackHttp(bool allowed) { allowsLoopbackHttp_ = allowed; }

    // The address of a request for `voiceId` against the configured origin.
    std::expected<QUrl, TTSError> endpoint(const QString& voiceId) const;

    // Reports `synthesized` or `failed`, always after returning.
    void synthesize(const QString& text, const QString& apiKey, const QString& voiceId, const QString& model);
    void cancel();

Q_SIGNALS:
    void synthesized(const QByteArray& audio);
    void failed(const ElevenLabsTTSProvider::TTSError& error);

private:
    void failLater(TTSError error);
    void finish(QNetworkReply* reply);

    UserDefaults& defaults_;
    QNetworkAccessManager* network_;
    QPointer<QNetworkReply> reply_;
    quint64 generation_ = 0;
    bool allowsLoopbackHttp_ = false;
};

} // namespace tolva
