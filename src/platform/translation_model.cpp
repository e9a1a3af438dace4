/*
 * Writes translation languages and entries to JSON and reads them back, an entry carrying its two
 * languages as nested objects. The encode() and decode() of a type use the same key strings, so a
 * key changed on one side has to change on the other. Decoding notes failures in a JsonDecoder
 * while the value is being built, and finish() settles the result at the end.
 */
#include "platform/translation_model.h"

#include <QHashFunctions>

namespace tolva {

QJsonObject TranslationLanguage::encode() const {
    return {{QStringLiteral("code"), code},
            {QStringLiteral("name"), name},
            {QStringLiteral("nativeName"), nativeName},
            {QStringLiteral("isRTL"), isRTL}};
}

Decoded<TranslationLanguage> TranslationLanguage::decode(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    TranslationLanguage language{d.string(QStringLiteral("code")), d.string(QStringLiteral("name")),
                                 d.string(QStringLiteral("nativeName")), d.boolean(QStringLiteral("isRTL"))};
    return d.finish(std::move(language));
}

// Takes in the same four fields operator== compares, so equal languages hash alike. Two values
// with the code "en" but different native names are separate keys.
size_t qHash(const TranslationLanguage& language, size_t seed) {
    return qHashMulti(seed, language.code, language.name, language.nativeName, language.isRTL);
}

QJsonObject TranslationEntry::encode() const {
    return {{QStringLiteral("id"), JsonEncode::uuid(id)},
            {QStringLiteral("originalText"), originalText},
            {QStringLiteral("translatedText"), translatedText},
            {QStringLiteral("sourceLanguage"), sourceLanguage.encode()},
            {QStringLiteral("targetLanguage"), targetLanguage.encode()},
            {QStringLiteral("timestamp"), JsonEncode::date(timestamp)}};
}

Decoded<TranslationEntry> TranslationEntry::decode(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    const auto language = [&d](const QString& key) {
        auto decoded = TranslationLanguage::decode(d.object(key), d.pathOf(key));
        // Passed on only while the outer decoder has no failure, so an earlier one is not replaced
        // by one that follows from it.
        if (d.ok() && !decoded) {
            d.fail(key, decoded.error().reason);
        }
        // The empty language only lets the entry be built; the decoder has already failed by then.
        return decoded.value_or(TranslationLanguage{});
    };
    TranslationEntry entry{.id = d.uuid(QStringLiteral("id")),
                           .originalText = d.string(QStringLiteral("originalText")),
                           .translatedText = d.string(QStringLiteral("translatedText")),
                           .sourceLanguage = language(QStringLiteral("sourceLanguage")),
                           .targetLanguage = language(QStringLiteral("targetLanguage")),
                           .timestamp = d.date(QStringLiteral("timestamp"))};
    return d.finish(std::move(entry));
}

} // namespace tolva

#include "moc_translation_model.cpp"
