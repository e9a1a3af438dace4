/*
 * Sends text to a speech service over HTTP and hands back the audio through signals. synthesize()
 * drops earlier work, checks the key and the address, then posts; finish() sorts the ended reply
 * into audio or one kind of error. Problems found before posting go through failLater(), so they
 * too are reported only after the call has returned. Two pieces of state keep old answers quiet:
 * reply_ names the one reply that counts, and generation_ marks which queued failure is still
 * current.
 */
#include "platform/eleven_labs_tts_provider.h"

#include "os/user_defaults.h"
#include "providers/reply_watch.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace tolva {

namespace {

// Counts time without any bytes moving, not the length of the whole transfer.
constexpr int kTransferTimeoutMs = 60'000;

bool isLoopbackHost(const QString& host) {
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

QUrl ElevenLabsTTSProvider::defaultHost() {
    return QUrl(QStringLiteral("https://api.elevenlabs.io"));
}

QString ElevenLabsTTSProvider::TTSError::description() const {
    switch (kind) {
    case Kind::badResponse:
        return QStringLiteral("badResponse(%1)").arg(status);
    case Kind::missingKey:
        return QStringLiteral("missingKey");
    case Kind::emptyAudio:
        return QStringLiteral("emptyAudio");
    case Kind::transport:
        return detail;
    }
    return {};
}

ElevenLabsTTSProvider::ElevenLabsTTSProvider(UserDefaults& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults), network_(new QNetworkAccessManager(this)) {
    network_->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

ElevenLabsTTSProvider::~ElevenLabsTTSProvider() {
    cancel();
}

std::expected<QUrl, ElevenLabsTTSProvider::TTSError>
ElevenLabsTTSProvider::endpoint(const QString& voiceId) const {
    // The status -1 tells callers that no request was sent, as opposed to a real HTTP status.
    const TTSError unformable{TTSError::Kind::badResponse, -1, {}};
    const QUrl configured(defaults_.string(kHostKey).value_or(defaultHost().toString()), QUrl::StrictMode);
    const QString scheme = configured.scheme().toLower();
    const bool secure = scheme == QStringLiteral("https");
    const bool loopbackHttp =
        allowsLoopbackHttp_ && scheme == QStringLiteral("http") && isLoopbackHost(configured.host());
    // "." and ".." would be read as steps through the path, not as a voice.
    if (!configured.isValid() || configured.host().isEmpty() || !(secure || loopbackHttp) ||
        voiceId.isEmpty() || voiceId == QStringLiteral(".") || voiceId == QStringLiteral("..")) {
        return std::unexpected(unformable);
    }
    QUrl url;
    url.setScheme(scheme);
    url.setHost(configured.host());
    url.setPort(configured.port());
    // The voice is one path segment whatever it holds: "/", "?", "#" and "%" encoded.
    url.setPath(QStringLiteral("/v1/text-to-speech/") + QString::fromLatin1(QUrl::toPercentEncoding(voiceId)),
                QUrl::StrictMode);
    if (!url.isValid()) {
        return std::unexpected(unformable);
    }
    return url;
}

void ElevenLabsTTSProvider::synthesize(const QString& text, const QString& apiKey, const QString& voiceId,
                                       const QString& model) {
    // Comes before the checks, so even a call that fails for want of a key ends the previous
    // request.
    cancel();
    if (apiKey.isEmpty()) {
        failLater({TTSError::Kind::missingKey, -1, {}});
        return;
    }
    const auto url = endpoint(voiceId);
    if (!url) {
        failLater(url.error());
        return;
    }
    QNetworkRequest request(*url);
    request.setTransferTimeout(kTransferTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setRawHeader("xi-api-key", apiKey.toUtf8());
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Accept", "audio/mpeg");
    const QJsonObject body{
        {QStringLiteral("text"), text},
        {QStringLiteral("model_id"), model},
        {QStringLiteral("voice_settings"),
         QJsonObject{{QStringLiteral("stability"), 0.5}, {QStringLiteral("similarity_boost"), 0.75}}},
    };
    QNetworkReply* reply = network_->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // Must be set before the reply can finish, since finish() ignores a reply that is not the one
    // held here.
    reply_ = reply;
    onceFinished(reply, this, [this, reply] { finish(reply); });
}

void ElevenLabsTTSProvider::cancel() {
    // Raised even when no reply is in flight: a failure queued by failLater() has no reply to
    // abort and can only be dropped by this number.
    ++generation_;
    if (QNetworkReply* reply = reply_.data()) {
        // abort() emits finished() before it returns, so the reply is forgotten and disconnected
        // first; otherwise the cancellation would be reported as a transport failure.
        reply_.clear();
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void ElevenLabsTTSProvider::failLater(TTSError error) {
    const quint64 generation = generation_;
    // The zero timer fires from the event loop, after synthesize() has returned, and not at all
    // once this object is destroyed. If a failure is queued at generation 5 and a new synthesize()
    // raises it to 6, the old failure stays silent.
    QTimer::singleShot(0, this, [this, generation, error] {
        if (generation == generation_) {
            Q_EMIT failed(error);
        }
    });
}

void ElevenLabsTTSProvider::finish(QNetworkReply* reply) {
    reply->deleteLater();
    if (reply != reply_) {
        return;
    }
    // Cleared before any signal goes out, so a slot may call synthesize() at once without aborting
    // the reply still being read here.
    reply_.clear();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // A redirect off the origin carries the redirect's status; it is refused
    // like a failed transfer, not judged by that status.
    if (status.isValid() && error != QNetworkReply::InsecureRedirectError) {
        // The status is judged before the network error because Qt reports HTTP failures as
        // network errors as well: a 401 becomes badResponse(401), not transport.
        const int code = status.toInt();
        if (code < 200 || code > 299) {
            Q_EMIT failed({TTSError::Kind::badResponse, code, {}});
            return;
        }
    }
    // Reached when there was no status, as with a refused connection, and when the transfer broke
    // off after a 2xx status, so partial audio is not passed on.
    if (error != QNetworkReply::NoError) {
        Q_EMIT failed({TTSError::Kind::transport, -1, reply->errorString()});
        return;
    }
    const QByteArray audio = reply->readAll();
    if (audio.isEmpty()) {
        Q_EMIT failed({TTSError::Kind::emptyAudio, -1, {}});
        return;
    }
    Q_EMIT synthesized(audio);
}

} // namespace tolva

#include "moc_eleven_labs_tts_provider.cpp"
