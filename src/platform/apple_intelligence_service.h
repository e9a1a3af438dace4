#pragma once

#include "engine/chat_services.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace tolva {

// The on-device reading of what the user sends: what they want, from a keyword
// table, and how they feel, from a small word list shipped with the app. Nothing
// leaves the machine and no model is called.
class AppleIntelligenceService final : public UserMessageClassifier {
public:
    enum class AICapability {
        semanticEmbedding,
        languageDetection,
        sentimentAnalysis,
        namedEntityRecognition,
        lemmatization,
        tokenization,
        partOfSpeech,
        translation,
    };
    using UserIntent = AppleIntelligence::UserIntent;

    // Made on first use; reads the word list from the application's resources.
    static AppleIntelligenceService& shared();

    // "Semantic Embedding", "Language Detection", ... as the settings show them.
    static QString displayName(AICapability capability);

    UserIntent classifyUserIntent(const QString& text) const override;
    // From -1 to 1, of the first paragraph only; 0 for a text without a scored word.
    double analyzeSentiment(const QString& text) const override;

    // What this build can do, in declaration order: the built-in embedder, the
    // sentiment word list and word splitting. Nothing else is claimed.
    const QList<AICapability>& availableCapabilities() const { return capabilities_; }
    bool embeddingModelLoaded() const { return embeddingModelLoaded_; }

    // A service over the word list in `lexicon` (the resource's format).
    explicit AppleIntelligenceService(const QByteArray& lexicon);

private:
    struct Lexicon {
        QHash<QString, double> valences;
        QHash<QString, double> boosters;
        QSet<QString> negations;
    };
    static Lexicon parseLexicon(const QByteArray& bytes);

    Lexicon lexicon_;
    QList<AICapability> capabilities_;
    bool embeddingModelLoaded_ = false;
};

} // namespace tolva
