/*
 * Asks the local server for its model list and then for the abilities of each listed model, and
 * builds catalogue entries from the answers. The requests share one network manager that belongs
 * to the application; quitting, or the loss of the owner, aborts the request under way and so
 * wakes the coroutine waiting on it. Two kinds of failure are kept apart: an unusable list ends
 * the discovery with no value, while an unusable answer about one model leaves that model listed
 * with default abilities.
 */
#include "providers/ollama_model_discovery.h"

#include "core/json_coding.h"
#include "os/tolva_logger.h"
#include "providers/ai_provider.h"
#include "providers/reply_watch.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <memory>

namespace tolva::OllamaModelDiscovery {

namespace {

constexpr int kTimeoutMs = 5000;

// Discovery's own session, not the streaming one: short waits, no shared limits.
// When the application quits it cancels what is asked and asks nothing more, so
// every waiting discovery finishes: a reply deleted with its manager at exit
// never says it finished, and its coroutine would wait for ever.
class DiscoveryNetwork final : public QNetworkAccessManager {
public:
    explicit DiscoveryNetwork(QCoreApplication* application) : QNetworkAccessManager(application) {
        connect(application, &QCoreApplication::aboutToQuit, this, [this] {
            // Set before the aborts, because abort() makes a reply finish: a coroutine that
            // resumes from it must already find the network closed, or it would send its next
            // request.
            closed_ = true;
            for (QNetworkReply* reply : findChildren<QNetworkReply*>()) {
                reply->abort();
            }
        });
    }
    bool isClosed() const { return closed_; }

private:
    bool closed_ = false;
};

DiscoveryNetwork& network() {
    Q_ASSERT_X(QThread::currentThread() == QCoreApplication::instance()->thread(), "OllamaModelDiscovery",
               "discovery runs on the GUI thread");
    // The application owns the manager, and the QPointer turns null when it is deleted, so a later
    // call makes a new one instead of using a dangling pointer.
    static QPointer<DiscoveryNetwork> manager;
    if (!manager) {
        manager = new DiscoveryNetwork(QCoreApplication::instance());
    }
    return *manager;
}

QString chopTrailingSlashes(QString text) {
    while (text.endsWith(u'/')) {
        text.chop(1);
    }
    return text;
}

std::optional<QUrl> endpoint(const QString& root, const QString& path) {
    const QUrl url(root + path, QUrl::StrictMode);
    // A base typed as host:port without a scheme fails here: the text before the colon is read as
    // the scheme, and the host stays empty.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

QNetworkRequest request(const QUrl& url) {
    QNetworkRequest request(url);
    request.setTransferTimeout(kTimeoutMs);
    return request;
}

struct ReplyDeleter {
    // Deleted later, not at once, because the coroutine may let go of the reply while the reply's
    // own finished signal is still being delivered.
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};
using Reply = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// A request that ends, cancelled, the moment its owner goes, so the coroutine
// waiting on it finishes instead of waiting for an answer nobody takes.
Reply sent(QNetworkReply* raw, const QPointer<QObject>& owner) {
    // The owner must be alive at this point, since connect needs a sender; discoverModels tests it
    // ahead of each request.
    QObject::connect(owner.data(), &QObject::destroyed, raw, &QNetworkReply::abort);
    return Reply(raw);
}

// The status attribute exists only once an HTTP answer has come. A 404 counts as answered; a
// refused connection or a timeout before the headers does not.
bool answered(QNetworkReply& reply) {
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

int status(QNetworkReply& reply) {
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// A name for the failure that never carries the request's address.
QString failureName(QNetworkReply::NetworkError error) {
    const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    // valueToKey gives null for a value the enumeration does not name, so such an error is shown
    // by its number.
    return name ? QString::fromLatin1(name) : QStringLiteral("error %1").arg(int(error));
}

std::optional<QJsonObject> jsonObject(const QByteArray& body) {
    const auto parsed = parseJson(body);
    if (!parsed || !parsed->isObject()) {
        return std::nullopt;
    }
    return parsed->toObject();
}

// The "name" of every listed model that has one; no value when "models" is not
// an array of objects.
std::optional<QStringList> listedNames(const QJsonObject& tags) {
    const QJsonValue models = tags.value(QStringLiteral("models"));
    if (!models.isArray()) {
        return std::nullopt;
    }
    const QJsonArray entries = models.toArray();
    QStringList names;
    for (const QJsonValue& entry : entries) {
        if (!entry.isObject()) {
            return std::nullopt;
        }
        const QJsonValue name = entry.toObject().value(QStringLiteral("name"));
        if (name.isString()) {
            names.append(name.toString());
        }
    }
    return names;
}

// No value once the application quits: nothing more is to be asked.
QCoro::Task<std::optional<Info>> showInfo(QString root, QString model, QPointer<QObject> owner) {
    // The parameters are taken by value because the coroutine outlives the call's arguments;
    // references could dangle after the first wait.
    const auto url = endpoint(root, QStringLiteral("/api/show"));
    if (!url) {
        co_return Info{};
    }
    QNetworkRequest show = request(*url);
    show.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    Reply reply =
        sent(network().post(show, JsonEncode::compact(QJsonObject{{QStringLiteral("model"), model}})), owner);
    co_await replyFinished(*reply);
    // Tested before the reply is judged: a request aborted by quitting looks like one without an
    // answer, and would otherwise give default abilities and let the loop ask about the next
    // model.
    if (network().isClosed()) {
        co_return std::nullopt;
    }
    if (!answered(*reply) || status(*reply) != 200) {
        // No answer, or a status other than 200, costs the model only its details; it stays in the
        // list with the defaults.
        co_return Info{};
    }
    const auto object = jsonObject(reply->readAll());
    co_return object ? parseShowResponse(*object) : Info{};
}

} // namespace

QString nativeAPIRoot(const std::optional<QString>& baseURL) {
    QString root = baseURL && !baseURL->isEmpty() ? *baseURL : defaultBaseURL(AIProvider::ollama);
    root = chopTrailingSlashes(root.trimmed());
    if (root.endsWith(QLatin1String("/v1"))) {
        // Only a final "/v1" goes, and the slashes behind it had to go first for it to be found: a
        // base ending in "/v1/" loses the slash, then these three characters.
        root.chop(3);
    }
    // Slashes that stood before "/v1" are at the end now, as with "//v1", and would double up with
    // the "/api/..." paths.
    return chopTrailingSlashes(root);
}

QCoro::Task<std::optional<QList<EnhancedAIModel>>> discoverModels(std::optional<QString> baseURL,
                                                                  QPointer<QObject> owner) {
    const QString root = nativeAPIRoot(baseURL);
    const auto url = endpoint(root, QStringLiteral("/api/tags"));
    // An owner already gone, or an application already quitting, ends the discovery before
    // anything is sent.
    if (!url || !owner || network().isClosed()) {
        co_return std::nullopt;
    }
    Reply reply = sent(network().get(request(*url)), owner);
    co_await replyFinished(*reply);
    // The owner may have gone during the wait. Its aborted request would otherwise be logged below
    // as a server out of reach.
    if (!owner || network().isClosed()) {
        co_return std::nullopt;
    }
    if (!answered(*reply)) {
        qCInfo(TolvaLogger::ai).noquote()
            << QStringLiteral("Ollama not reachable at %1: %2").arg(root, failureName(reply->error()));
        co_return std::nullopt;
    }
    // An answer with another status is not logged as unreachable, but it gives no value either,
    // which callers can tell apart from an empty list.
    if (status(*reply) != 200) {
        co_return std::nullopt;
    }
    const auto tags = jsonObject(reply->readAll());
    const auto names = tags ? listedNames(*tags) : std::nullopt;
    if (!names) {
        co_return std::nullopt;
    }
    QList<EnhancedAIModel> models;
    // One question at a time: a small local server answers them in turn anyway.
    for (const QString& name : *names) {
        if (!owner) {
            co_return std::nullopt;
        }
        const std::optional<Info> info = co_await showInfo(root, name, owner);
        // Quitting drops the models gathered so far, so a partial list is not passed off as the
        // whole one.
        if (!info) {
            co_return std::nullopt;
        }
        models.append(discoveredModel(name, *info));
    }
    co_return models;
}

Info parseShowResponse(const QJsonObject& response) {
    Info info;
    const QJsonValue capabilities = response.value(QStringLiteral("capabilities"));
    if (capabilities.isArray()) {
        const QJsonArray words = capabilities.toArray();
        // One entry that is not text discards the whole list, and both flags stay false.
        const bool allText =
            std::all_of(words.begin(), words.end(), [](const QJsonValue& v) { return v.isString(); });
        if (allText) {
            info.supportsTools = words.contains(QStringLiteral("tools"));
            info.supportsVision = words.contains(QStringLiteral("vision"));
        }
    }
    const QJsonValue modelInfo = response.value(QStringLiteral("model_info"));
    if (modelInfo.isObject()) {
        const QJsonObject entries = modelInfo.toObject();
        for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
            // The key carries a prefix that varies with the model's architecture, as in
            // "llama.context_length", so only its ending is compared.
            if (!it.key().endsWith(QLatin1String(".context_length")) || !it.value().isDouble()) {
                continue;
            }
            const double length = it.value().toDouble();
            // Zero, negative, fractional or over-large lengths are passed over and the search goes
            // on; the first usable one in the object's key order wins. With none, the default of
            // 8192 stays.
            if (length > 0 && std::trunc(length) == length && length <= 9.007199254740992e15) {
                info.contextLength = qint64(length);
                break;
            }
        }
    }
    return info;
}

EnhancedAIModel discoveredModel(const QString& name, const Info& info) {
    EnhancedAIModel model;
    model.id = name;
    model.provider = AIProvider::ollama;
    model.modelID = name;
    model.displayName = name;
    model.description = QStringLiteral("Local Ollama model");
    model.contextWindow = info.contextLength;
    // Half the window, held between 1024 and 8192: a window of 8192 gives 4096, one of 131072
    // gives 8192, and one of 2048 or less gives 1024.
    model.maxOutput = std::clamp<qint64>(info.contextLength / 2, 1024, 8192);
    model.capabilities.supportsTools = info.supportsTools;
    model.capabilities.supportsVision = info.supportsVision;
    model.capabilities.supportsStreaming = true;
    // Function calling has no word of its own in the answer read here, so it follows the tools
    // flag.
    model.capabilities.supportsFunctionCalling = info.supportsTools;
    model.capabilities.supportsJSONMode = false;
    model.capabilities.supportsSystemMessages = true;
    model.capabilities.supportsParallelToolUse = false;
    return model;
}

} // namespace tolva::OllamaModelDiscovery
