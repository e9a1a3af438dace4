#pragma once

#include "core/conversation.h"
#include "os/user_defaults.h"
#include "providers/ai_provider.h"
#include "providers/event_stream.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkRequest>
#include <QPair>
#include <QString>
#include <expected>
#include <optional>

namespace tolva {

// One streamed chat-completions request to an OpenAI-compatible provider (OpenAI,
// OpenRouter, a local Ollama server). The object only builds the request; the
// returned stream does not hold it.
class OpenAICompatibleService {
public:
    // Sent as "HTTP-Referer" for OpenRouter's attribution.
    static inline const QString productWebAddress = QStringLiteral("https://tolva.app");
    // Asks for the usage chunk at the stream's end; a server that does not know
    // the member may refuse the request (StreamedRequest::OptionalMember).
    static inline const QString kStreamOptionsMember = QStringLiteral("stream_options");

    struct Configuration {
        QString baseURL; // without "/chat/completions"
        QList<QPair<QString, QString>> extraHeaders;
        QString maxTokensField;
        bool includeOpenRouterRouting = false;
        bool includeTemperature = true;
        bool requiresAPIKey = true;
        QString providerLabel;

        bool operator==(const Configuration&) const = default;

        // The three providers' configurations for a base address (the configured
        // one, or the provider's default when none is configured).
        static Configuration openAI(QString baseURL = defaultBaseURL(AIProvider::openAI));
        static Configuration openRouter(QString baseURL = defaultBaseURL(AIProvider::openRouter));
        static Configuration ollama(QString baseURL = defaultBaseURL(AIProvider::ollama));
    };

    // "ModelTemperature" is read from `defaults` afresh for every request.
    explicit OpenAICompatibleService(Configuration configuration,
                                     UserDefaults& defaults = UserDefaults::standard());

    const Configuration& configuration() const { return configuration_; }

    // Sends to the base, blanks and slashes cut from both ends, plus
    // "/chat/completions", asking for usage where the endpoint has not refused
    // it; the answer is bounded by the "AnswerSizeLimit" setting of the
    // defaults. Never fails itself: a missing key (missingAPIKey), an
    // unusable base address or a header value with a line break (badURL; nothing
    // is ever sent to another address instead) or a body that cannot be written
    // (invalidResponse) fail the stream before anything is sent.
    // `tools`: no value sends the whole tool catalogue, an empty list no tools.
    EventStream streamMessage(const QList<Message>& messages, const QString& apiKey, const QString& model,
                              qint64 maxTokens, const std::optional<QJsonArray>& tools) const;

    // The compact JSON body, keys in the documented order; a streamed one that
    // asks for usage carries "stream_options": {"include_usage": true} after "stream".
    std::expected<QByteArray, ServiceError> buildBody(const QList<Message>& messages, const QString& model,
                                                      qint64 maxTokens, bool stream,
                                                      const std::optional<QJsonArray>& tools,
                                                      bool askForUsage = true) const;

private:
    Configuration configuration_;
    UserDefaults* defaults_;
};

} // namespace tolva
