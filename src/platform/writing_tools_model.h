/*
 * Defines the writing-tools values that can be stored as JSON, and a QObject that holds the
 * current state as plain public fields. A suggestion owns a copy of the context it was made for,
 * so later changes to the service's current context do not reach it.
 */
#pragma once

#include "core/json_coding.h"
#include "core/raw_enum.h"
#include "os/date.h"
#include "platform/apple_intelligence_service.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <optional>

namespace tolva {

enum class WritingType {
    commitMessage,
    documentation,
    codeComments,
    general,
    releaseNotes,
    apiDocumentation
};

// These texts are what encode() writes, so changing one makes values stored under the old text
// fail to decode. The order of the enumerators is not stored and may change.
template<> struct RawValues<WritingType> {
    static constexpr std::pair<WritingType, std::u16string_view> table[] = {
        {WritingType::commitMessage, u"commitMessage"}, {WritingType::documentation, u"documentation"},
        {WritingType::codeComments, u"codeComments"},   {WritingType::general, u"general"},
        {WritingType::releaseNotes, u"releaseNotes"},   {WritingType::apiDocumentation, u"apiDocumentation"},
    };
};

enum class Audience { developers, users, general };

template<> struct RawValues<Audience> {
    static constexpr std::pair<Audience, std::u16string_view> table[] = {
        {Audience::developers, u"developers"}, {Audience::users, u"users"}, {Audience::general, u"general"}};
};

struct WritingContext {
    WritingType type = WritingType::general;
    QString domain;
    QString language;
    Audience audience = Audience::general;

    bool operator==(const WritingContext&) const = default;

    QJsonObject encode() const;
    // Every key required; a type or audience that names no case fails.
    static Decoded<WritingContext> decode(const QJsonValue& value, const QString& path = {});
};

struct WritingSuggestion {
    QUuid id;
    QString text;
    double confidence = 0;
    WritingContext context;
    Date timestamp;

    // Compares the id and timestamp too, so two suggestions with the same text are still different
    // values.
    bool operator==(const WritingSuggestion&) const = default;

    QJsonObject encode() const;
    static Decoded<WritingSuggestion> decode(const QJsonValue& value, const QString& path = {});
};

// Writing-tools state; nothing produces suggestions yet.
class WritingToolsService : public QObject {
    Q_OBJECT

public:
    // Keeps a reference and takes no ownership, so the given service has to outlive this object.
    explicit WritingToolsService(AppleIntelligenceService& nlpService = AppleIntelligenceService::shared(),
                                 QObject* parent = nullptr)
        : QObject(parent), nlpService(nlpService) {}

    bool isWritingToolsAvailable = false;
    bool isProcessing = false;
    QList<WritingSuggestion> suggestions;
    // None while there is no context, which differs from a default one of type general.
    std::optional<WritingContext> currentContext;
    AppleIntelligenceService& nlpService;
};

} // namespace tolva
