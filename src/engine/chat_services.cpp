#include "engine/chat_services.h"

namespace tolva {

QString AppleIntelligence::label(UserIntent intent) {
    switch (intent) {
    case UserIntent::debug: return QStringLiteral("Debug");
    case UserIntent::explain: return QStringLiteral("Explain");
    case UserIntent::create: return QStringLiteral("Create");
    case UserIntent::refactor: return QStringLiteral("Refactor");
    case UserIntent::test: return QStringLiteral("Test");
    case UserIntent::deploy: return QStringLiteral("Deploy");
    case UserIntent::general: break;
    }
    return QStringLiteral("General");
}

namespace {

class NoConversationIndexer final : public ConversationIndexer {
public:
    void indexConversation(const Conversation&) override {}
    void deindexConversation(const QUuid&) override {}
};

class NoSuggestionSource final : public SuggestionSource {
public:
    QList<Suggestion> suggest(const QList<ActivityEntry>&, const QString&) override { return {}; }
};

} // namespace

ConversationIndexer& ConversationIndexer::none() {
    static NoConversationIndexer indexer;
    return indexer;
}

SuggestionSource& SuggestionSource::none() {
    static NoSuggestionSource source;
    return source;
}

} // namespace tolva
