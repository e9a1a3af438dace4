/*
 * Sends a conversation as a streamed chat-completions request and returns the answer as an event
 * stream. One implementation serves several endpoints, and their differences lie in the
 * Configuration that the factory functions fill in. streamMessage checks the key, makes the
 * request with its headers, has buildBody write the JSON and hands both to StreamedRequest with a
 * parser. A failure on the way there becomes a stream that carries the error.
 */
#include "providers/openai_compatible_service.h"

#include "core/json_text_writer.h"
#include "providers/native_request.h"
#include "providers/openai_stream_parser.h"
#include "providers/request_member_support.h"
#include "providers/streamed_request.h"
#include "providers/tool_catalogue_source.h"
#include "providers/tool_list_text.h"

#include <QJsonValue>

namespace tolva {

namespace {

void writeToolCall(JsonTextWriter& json, const ToolCall& call) {
    json.beginObject();
    json.key(u"id");
    json.string(call.id);
    json.key(u"type");
    json.string(u"function");
    json.key(u"function");
    json.beginObject();
    json.key(u"name");
    json.string(call.name);
    json.key(u"arguments");
    // The arguments are JSON text inside a JSON string, as the format wants, not a nested object:
    // {"a":1} goes out with its quotes escaped.
    json.string(call.arguments);
    json.endObject();
    json.endObject();
}

void writeMessage(JsonTextWriter& json, const Message& message) {
    json.beginObject();
    json.key(u"role");
    json.string(rawValue(message.role));
    switch (message.role) {
    case Message::Role::user:
    case Message::Role::system:
        json.key(u"content");
        json.string(message.content);
        break;
    case Message::Role::tool:
        json.key(u"tool_call_id");
        // A tool message without a call id still sends the member, as empty text.
        json.string(message.toolCallId.value_or(QString()));
        json.key(u"content");
        json.string(message.content);
        break;
    case Message::Role::assistant: {
        const bool hasToolCalls = message.toolCalls && !message.toolCalls->isEmpty();
        if (!message.content.isEmpty()) {
            json.key(u"content");
            json.string(message.content);
        } else if (hasToolCalls) {
            json.key(u"content");
            // Beside tool calls the content member is present even without text, as null. A
            // message with neither text nor calls goes out with its role alone.
            json.null();
        }
        if (hasToolCalls) {
            json.key(u"tool_calls");
            json.beginArray();
            for (const ToolCall& call : *message.toolCalls) {
                writeToolCall(json, call);
            }
            json.endArray();
        }
        break;
    }
    }
    json.endObject();
}

} // namespace

OpenAICompatibleService::Configuration OpenAICompatibleService::Configuration::openAI(QString baseURL) {
    // The values are matched to the members by position here and in the next two functions, so a
    // member added to Configuration or moved within it means changing all three.
    return {std::move(baseURL),      {}, QStringLiteral("max_completion_tokens"), false, true, true,
            QStringLiteral("OpenAI")};
}

OpenAICompatibleService::Configuration OpenAICompatibleService::Configuration::openRouter(QString baseURL) {
    return {std::move(baseURL),          {}, QStringLiteral("max_tokens"), true, true, true,
            QStringLiteral("OpenRouter")};
}

OpenAICompatibleService::Configuration OpenAICompatibleService::Configuration::ollama(QString baseURL) {
    return {std::move(baseURL),      {}, QStringLiteral("max_tokens"), false, true, false,
            QStringLiteral("Ollama")};
}

// The defaults are kept as a pointer and read anew for each request, so they must outlive the
// service, and a changed temperature takes effect with the next request.
OpenAICompatibleService::OpenAICompatibleService(Configuration configuration, UserDefaults& defaults)
    : configuration_(std::move(configuration)), defaults_(&defaults) {}

std::expected<QByteArray, ServiceError>
OpenAICompatibleService::buildBody(const QList<Message>& messages, const QString& model, qint64 maxTokens,
                                   bool stream, const std::optional<QJsonArray>& tools,
                                   bool askForUsage) const {
    JsonTextWriter json;
    json.beginObject();
    json.key(u"model");
    json.string(model);
    json.key(u"stream");
    json.boolean(stream);
    // The only part that askForUsage changes, so two bodies built from the same input differ in
    // nothing but this member.
    if (stream && askForUsage) {
        json.key(kStreamOptionsMember);
        json.beginObject();
        json.key(u"include_usage");
        json.boolean(true);
        json.endObject();
    }
    json.key(u"messages");
    json.beginArray();
    for (const Message& message : messages) {
        writeMessage(json, message);
    }
    json.endArray();
    json.key(configuration_.maxTokensField);
    json.integer(maxTokens);
    if (configuration_.includeTemperature) {
        json.key(u"temperature");
        // The stored temperature is used as it is; with none stored the request asks for 0.
        json.number(defaults_->number(QStringLiteral("ModelTemperature")).value_or(0.0));
    }
    // Absent and empty tools differ: without a value the shared catalogue's tools are offered,
    // while an empty array offers none. A caller that wants no tools must pass the empty array.
    const QJsonArray effectiveTools = tools ? *tools : ToolCatalogueSource::shared().allTools();
    if (!effectiveTools.isEmpty()) {
        const std::optional<QByteArray> toolsText = ToolListText::shared().of(effectiveTools);
        if (!toolsText) {
            return std::unexpected(ServiceError::invalidResponse());
        }
        json.key(u"tools");
        // Written into the body unchanged, so the text must be one complete JSON value.
        json.raw(*toolsText);
        json.key(u"tool_choice");
        json.string(u"auto");
    }
    if (configuration_.includeOpenRouterRouting) {
        json.key(u"provider");
        json.beginObject();
        json.key(u"sort");
        json.string(u"price");
        json.key(u"allow_fallbacks");
        json.boolean(true);
        json.endObject();
    }
    json.endObject();
    auto text = json.take();
    // The writer's result is tested once, here at the end; if it has none, no partial body gets
    // out.
    if (!text) {
        return std::unexpected(ServiceError::invalidResponse());
    }
    return std::move(*text);
}

EventStream OpenAICompatibleService::streamMessage(const QList<Message>& messages, const QString& apiKey,
                                                   const QString& model, qint64 maxTokens,
                                                   const std::optional<QJsonArray>& tools) const {
    if (apiKey.isEmpty() && configuration_.requiresAPIKey) {
        return errorStream(ServiceError::missingAPIKey());
    }
    NativeRequest::Headers headers;
    // An endpoint that needs no key gets no Authorization header at all, instead of a "Bearer "
    // with nothing behind it.
    if (!apiKey.isEmpty()) {
        headers.append({"Authorization", QStringLiteral("Bearer ") + apiKey});
    }
    headers.append({"Content-Type", QStringLiteral("application/json")});
    for (const auto& [name, value] : configuration_.extraHeaders) {
        headers.append({name.toUtf8(), value});
    }
    if (configuration_.includeOpenRouterRouting) {
        headers.append({"HTTP-Referer", productWebAddress});
        headers.append({"X-Title", QStringLiteral("Tolva")});
        headers.append({"X-Client-Platform", QStringLiteral("linux-native")});
    }
    // Only this path is added, so the base must already hold any version part: one ending in "/v1"
    // gives "/v1/chat/completions".
    auto request = NativeRequest::post(configuration_.baseURL, QStringLiteral("/chat/completions"), headers);
    if (!request) {
        return errorStream(request.error());
    }
    // Usage is asked for wherever the endpoint has not refused it; while that
    // is unknown, the body without it stands by for a refusal.
    using Support = RequestMemberSupport::Support;
    // Support is looked up by the endpoint of the finished request, so this has to follow post()
    // and come before the request is moved away below.
    const Support support =
        RequestMemberSupport::shared().support(StreamedRequest::endpoint(*request), kStreamOptionsMember);
    auto body = buildBody(messages, model, maxTokens, true, tools, support != Support::refused);
    if (!body) {
        return errorStream(body.error());
    }
    StreamedRequest::Options options{.answerLimit = AnswerSizeLimit::fromSettings(*defaults_)};
    if (support == Support::unknown) {
        // The same arguments as above but for the last, so that falling back changes nothing in
        // what the model is asked. An endpoint whose support is already settled needs just the one
        // body.
        auto bodyWithout = buildBody(messages, model, maxTokens, true, tools, false);
        if (!bodyWithout) {
            return errorStream(bodyWithout.error());
        }
        options.optionalMember =
            StreamedRequest::OptionalMember{kStreamOptionsMember, std::move(*bodyWithout)};
    }
    // Request and body are given up here and must not be used afterwards. Each stream gets a
    // parser of its own, so overlapping answers do not share parsing state.
    return StreamedRequest::start(std::move(*request), std::move(*body),
                                  std::make_unique<OpenAIStreamParser>(), std::move(options));
}

} // namespace tolva
