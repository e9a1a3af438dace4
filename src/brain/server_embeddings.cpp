/*
 * Gets vectors for texts from a local model server over HTTP, blocking the calling thread until
 * each reply is in. embed copies the root, has embeddingModel recall or look for a model, posts
 * the texts and accepts the answer only if the counts match. The mutex is not held during a
 * request, so the root may change meanwhile; each step therefore carries the root it began with
 * and compares it with root_ before touching the remembered state.
 */
#include "brain/server_embeddings.h"

#include "providers/ollama_model_discovery.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QUrl>
#include <memory>

namespace tolva {

namespace {

class NoServerEmbeddings final : public ServerEmbeddings {
public:
    std::optional<Vectors> embed(const QStringList&) const override { return std::nullopt; }
};

// One request and its answer on the calling worker thread, with a network
// session of its own (a session belongs to the thread that made it).
std::optional<QJsonObject> askServer(const QUrl& url, const std::optional<QJsonObject>& body) {
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    // Without this a silent server would keep the loop below waiting. On expiry Qt aborts the
    // transfer, which finishes the reply with an error.
    request.setTransferTimeout(OllamaEmbeddings::kTimeoutMs);
    // Declared after the manager so that it is destroyed first. The manager is the parent of its
    // replies and would otherwise delete this one before the pointer did so again.
    std::unique_ptr<QNetworkReply> reply;
    if (body) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        reply.reset(network.post(request, QJsonDocument(*body).toJson(QJsonDocument::Compact)));
    } else {
        reply.reset(network.get(request));
    }
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // If the reply had already finished, its signal would be past and the loop would never quit.
    if (!reply->isFinished()) {
        loop.exec();
    }
    // Qt reports HTTP statuses of 400 and above as errors too, so an error page is not parsed as
    // an answer.
    if (reply->error() != QNetworkReply::NoError) {
        return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
    return document.isObject() ? std::optional(document.object()) : std::nullopt;
}

std::optional<QUrl> endpoint(const QString& root, const QString& path) {
    const QUrl url(root + path, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

std::optional<QString> findEmbeddingModel(const QString& root) {
    const std::optional<QUrl> tags = endpoint(root, QStringLiteral("/api/tags"));
    const std::optional<QUrl> show = endpoint(root, QStringLiteral("/api/show"));
    if (!tags || !show) {
        return std::nullopt;
    }
    // The search costs one request for the list and one for each named model until one fits: if
    // the third of three can embed, that makes four.
    const std::optional<QJsonObject> listed = askServer(*tags, std::nullopt);
    if (!listed) {
        return std::nullopt;
    }
    for (const QJsonValue& model : listed->value(u"models").toArray()) {
        const QString name = model.toObject().value(u"name").toString();
        if (name.isEmpty()) {
            continue;
        }
        const std::optional<QJsonObject> shown =
            askServer(*show, QJsonObject{{QStringLiteral("model"), name}});
        // A failed query about one model only moves the search on to the next.
        if (shown && shown->value(u"capabilities").toArray().contains(QStringLiteral("embedding"))) {
            return name;
        }
    }
    return std::nullopt;
}

} // namespace

const ServerEmbeddings& ServerEmbeddings::none() {
    static const NoServerEmbeddings embeddings;
    return embeddings;
}

OllamaEmbeddings& OllamaEmbeddings::shared() {
    static OllamaEmbeddings embeddings;
    return embeddings;
}

OllamaEmbeddings::OllamaEmbeddings(const std::optional<QString>& baseURL)
    : root_(OllamaModelDiscovery::nativeAPIRoot(baseURL)) {}

void OllamaEmbeddings::setBaseURL(const std::optional<QString>& baseURL) {
    const QString root = OllamaModelDiscovery::nativeAPIRoot(baseURL);
    const QMutexLocker lock(&mutex_);
    // Setting the same root again keeps the model and any running pause. A new root clears both,
    // so the new server is asked without delay.
    if (root != root_) {
        root_ = root;
        model_.reset();
        failedAt_.reset();
    }
}

std::optional<QString> OllamaEmbeddings::embeddingModel(const QString& root) const {
    {
        const QMutexLocker lock(&mutex_);
        // The root may have changed since embed copied it, and model_ would then belong to another
        // server.
        if (root != root_) {
            return std::nullopt;
        }
        if (model_) {
            return model_;
        }
        // The steady clock keeps the pause true when the system time is changed. Ten seconds after
        // a failure this gives none; at thirty the search runs again.
        if (failedAt_ && std::chrono::steady_clock::now() - *failedAt_ < kRetryInterval) {
            return std::nullopt;
        }
    }
    const std::optional<QString> found = findEmbeddingModel(root);
    const QMutexLocker lock(&mutex_);
    if (root == root_) {
        // A success leaves an old failedAt_ in place, which has no effect while model_ is set,
        // since that is tested first.
        model_ = found;
        if (!found) {
            failedAt_ = std::chrono::steady_clock::now();
        }
    }
    return found;
}

void OllamaEmbeddings::failed(const QString& root) const {
    const QMutexLocker lock(&mutex_);
    // A late failure of the previous server must not start a pause for the new one.
    if (root == root_) {
        model_.reset();
        failedAt_ = std::chrono::steady_clock::now();
    }
}

std::optional<ServerEmbeddings::Vectors> OllamaEmbeddings::embed(const QStringList& texts) const {
    // A blocking wait on the GUI thread would freeze the window.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        return std::nullopt;
    }
    if (texts.isEmpty()) {
        return Vectors{};
    }
    QString root;
    {
        const QMutexLocker lock(&mutex_);
        root = root_;
    }
    const std::optional<QString> model = embeddingModel(root);
    const std::optional<QUrl> url = endpoint(root, QStringLiteral("/api/embed"));
    // No call to failed here: embeddingModel has already noted the time of an unsuccessful search.
    if (!model || !url) {
        return std::nullopt;
    }
    const std::optional<QJsonObject> answer =
        askServer(*url, QJsonObject{{QStringLiteral("model"), *model},
                                    {QStringLiteral("input"), QJsonArray::fromStringList(texts)}});
    const QJsonArray embeddings = answer ? answer->value(u"embeddings").toArray() : QJsonArray();
    Vectors vectors{.model = *model, .vectors = {}};
    for (const QJsonValue& embedding : embeddings) {
        QList<float> vector;
        for (const QJsonValue& value : embedding.toArray()) {
            vector.append(float(value.toDouble()));
        }
        // Skipping an empty vector would shift the later ones onto the wrong texts. Stopping
        // leaves the count short: with the second of three empty, one is kept and the answer is
        // rejected below.
        if (vector.isEmpty()) {
            break;
        }
        vectors.vectors.append(std::move(vector));
    }
    if (vectors.vectors.size() != texts.size()) {
        failed(root);
        return std::nullopt;
    }
    return vectors;
}

} // namespace tolva
