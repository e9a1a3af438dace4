#pragma once

// An Ollama-shaped local model server's embedding answers, for a
// LoopbackHttpServer: it lists a chat model and an embedding model, and embeds
// by a fixed meaning of the words the tests use.

#include "support/loopback_http_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

namespace tolva::test {

inline const QString kEmbeddingModel = QStringLiteral("meaning-embed:latest");

// "car" and "automobile" mean the same; "cartoon", which shares letters with
// "car", means something else; every other text a third thing.
inline QJsonArray meaningOf(const QString& text) {
    const QStringList words =
        text.toLower().split(QRegularExpression(QStringLiteral("\\W+")), Qt::SkipEmptyParts);
    if (words.contains(QStringLiteral("car")) || words.contains(QStringLiteral("automobile"))) {
        return {1.0, 0.05, 0.0};
    }
    if (words.contains(QStringLiteral("cartoon"))) {
        return {0.0, 1.0, 0.0};
    }
    return {0.0, 0.0, 1.0};
}

// Answers /api/tags, /api/show and /api/embed; none (a 404 for the handler to
// pass on) for any other path.
inline std::optional<ScriptedResponse> embeddingAnswer(const RecordedRequest& request) {
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    if (request.path == u"/api/tags") {
        return ScriptedResponse::json(
            200, QJsonDocument(
                     QJsonObject{{QStringLiteral("models"),
                                  QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("chat:7b")}},
                                             QJsonObject{{QStringLiteral("name"), kEmbeddingModel}}}}})
                     .toJson(QJsonDocument::Compact));
    }
    if (request.path == u"/api/show") {
        return ScriptedResponse::json(200, body.value(u"model").toString() == kEmbeddingModel
                                               ? R"({"capabilities": ["embedding"]})"
                                               : R"({"capabilities": ["completion", "tools"]})");
    }
    if (request.path == u"/api/embed" && body.value(u"model").toString() == kEmbeddingModel) {
        QJsonArray embeddings;
        for (const QJsonValue& input : body.value(u"input").toArray()) {
            embeddings.append(meaningOf(input.toString()));
        }
        return ScriptedResponse::json(200,
                                      QJsonDocument(QJsonObject{{QStringLiteral("embeddings"), embeddings}})
                                          .toJson(QJsonDocument::Compact));
    }
    return std::nullopt;
}

inline ScriptedResponse embeddingServer(const RecordedRequest& request) {
    return embeddingAnswer(request).value_or(ScriptedResponse::json(404, R"({"error": "not found"})"));
}

} // namespace tolva::test
