/*
 * Converts writing contexts and suggestions to JSON and back, a suggestion holding its context as
 * a nested object. Enumerations travel as their raw texts, ids and dates through the JsonEncode
 * helpers. Each decode() builds a whole value first and leaves it to finish() to return that value
 * or the failure.
 */
#include "platform/writing_tools_model.h"

namespace tolva {

QJsonObject WritingContext::encode() const {
    return {{QStringLiteral("type"), rawValue(type)},
            {QStringLiteral("domain"), domain},
            {QStringLiteral("language"), language},
            {QStringLiteral("audience"), rawValue(audience)}};
}

// The initializers run in the order written, so the keys are also read in that order.
Decoded<WritingContext> WritingContext::decode(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    WritingContext context{.type = d.enumeration<WritingType>(QStringLiteral("type")),
                           .domain = d.string(QStringLiteral("domain")),
                           .language = d.string(QStringLiteral("language")),
                           .audience = d.enumeration<Audience>(QStringLiteral("audience"))};
    return d.finish(std::move(context));
}

QJsonObject WritingSuggestion::encode() const {
    return {{QStringLiteral("id"), JsonEncode::uuid(id)},
            {QStringLiteral("text"), text},
            {QStringLiteral("confidence"), confidence},
            {QStringLiteral("context"), context.encode()},
            {QStringLiteral("timestamp"), JsonEncode::date(timestamp)}};
}

Decoded<WritingSuggestion> WritingSuggestion::decode(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    WritingSuggestion suggestion{.id = d.uuid(QStringLiteral("id")),
                                 .text = d.string(QStringLiteral("text")),
                                 .confidence = d.number(QStringLiteral("confidence")),
                                 .context = {},
                                 .timestamp = d.date(QStringLiteral("timestamp"))};
    const QJsonObject context = d.object(QStringLiteral("context"));
    // With a failure already noted, the nested decode is skipped and the first failure stands.
    if (d.ok()) {
        // The extended path lets an error inside the context name its place within the whole
        // document.
        auto decoded = WritingContext::decode(context, d.pathOf(QStringLiteral("context")));
        if (!decoded) {
            d.fail(QStringLiteral("context"), decoded.error().description());
        } else {
            suggestion.context = *decoded;
        }
    }
    return d.finish(std::move(suggestion));
}

} // namespace tolva

#include "moc_writing_tools_model.cpp"
