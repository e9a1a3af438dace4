#pragma once

#include "core/json_coding.h"
#include "os/date.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

namespace tolva {

// A language a translation could go from or to. Identified by its code, yet two
// values are equal only when every field is.
struct TranslationLanguage {
    QString code;
    QString name;
    QString nativeName;
    bool isRTL = false;

    QString id() const { return code; }
    bool operator==(const TranslationLanguage&) const = default;

    QJsonObject encode() const;
    static Decoded<TranslationLanguage> decode(const QJsonValue& value, const QString& path = {});
};

size_t qHash(const TranslationLanguage& language, size_t seed = 0);

struct TranslationEntry {
    QUuid id;
    QString originalText;
    QString translatedText;
    TranslationLanguage sourceLanguage;
    TranslationLanguage targetLanguage;
    Date timestamp;

    bool operator==(const TranslationEntry&) const = default;

    QJsonObject encode() const;
    static Decoded<TranslationEntry> decode(const QJsonValue& value, const QString& path = {});
};

// Translation state; no translation runs yet, so it stays unavailable and empty.
class TranslationService : public QObject {
    Q_OBJECT

public:
    inline static const QString kHistoryKey = QStringLiteral("TranslationHistory");

    using QObject::QObject;

    bool isTranslationAvailable = false;
    QList<TranslationLanguage> supportedLanguages;
    TranslationLanguage currentSourceLanguage{QStringLiteral("en"), QStringLiteral("English"),
                                              QStringLiteral("English"), false};
    TranslationLanguage currentTargetLanguage = currentSourceLanguage;
    bool isTranslating = false;
    QList<TranslationEntry> translationHistory;
};

} // namespace tolva
