#pragma once

#include "providers/enhanced_ai_model.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <optional>

namespace tolva {

// Asks a local Ollama server which models it has ("/api/tags") and what each can
// do ("/api/show"), on the server's native API root. Stateless; nothing is cached.
namespace OllamaModelDiscovery {

// What one model can do; the default stands for a question that got no answer.
struct Info {
    bool supportsTools = false;
    bool supportsVision = false;
    qint64 contextLength = 8192;

    bool operator==(const Info&) const = default;
};

// The native root of the configured OpenAI-compatible base: blanks, trailing
// slashes and a final "/v1" removed. Absent or empty gives the local default.
QString nativeAPIRoot(const std::optional<QString>& baseURL);

// One entry per listed model in the server's order; empty when it lists none;
// no value when the server cannot be reached or its answer is unusable. Every
// request waits at most 5 s. The request under way is cancelled when `owner`
// goes, and no value comes back. Call it on the GUI thread.
QCoro::Task<std::optional<QList<EnhancedAIModel>>> discoverModels(std::optional<QString> baseURL,
                                                                  QPointer<QObject> owner);

// Reads a decoded "/api/show" answer.
Info parseShowResponse(const QJsonObject& response);

// The catalogue entry of a model the server listed under `name`.
EnhancedAIModel discoveredModel(const QString& name, const Info& info);

} // namespace OllamaModelDiscovery

} // namespace tolva
