/*
 * Supplies a do-nothing implementation of each service interface the chat engine calls, and the
 * display text of an intent. Each `none()` returns one function-local static as its interface
 * type, so callers hold a plain reference and need no null check. The implementations have no data
 * members, so sharing one instance carries nothing from one caller to another.
 */
#include "engine/chat_services.h"

namespace tolva {

QString AppleIntelligence::label(UserIntent intent) {
    switch (intent) {
    case UserIntent::debug:
        return QStringLiteral("Debug");
    case UserIntent::explain:
        return QStringLiteral("Explain");
    case UserIntent::create:
        return QStringLiteral("Create");
    case UserIntent::refactor:
        return QStringLiteral("Refactor");
    case UserIntent::test:
        return QStringLiteral("Test");
    case UserIntent::deploy:
        return QStringLiteral("Deploy");
    case UserIntent::general:
        break;
    }
    // Reached by `general` through its `break`, and by a value that matches no enumerator, so each
    // path returns a text.
    return QStringLiteral("General");
}

namespace {

class NoConversationIndexer final : public ConversationIndexer {
public:
    void indexConversation(const Conversation&) override {}
    void indexAllConversations(const QList<ListedConversation>&) override {}
    void deindexConversation(const QUuid&) override {}
};

class NoSuggestionSource final : public SuggestionSource {
public:
    QList<Suggestion> suggest(const QList<ActivityEntry>&, const QString&) override { return {}; }
};

class NoMessageClassifier final : public UserMessageClassifier {
public:
    AppleIntelligence::UserIntent classifyUserIntent(const QString&) const override {
        return AppleIntelligence::UserIntent::general;
    }
    double analyzeSentiment(const QString&) const override { return 0.0; }
};

class NoCodeApplyStates final : public CodeApplyStates {
public:
    int rejectedBlockCount() const override { return 0; }
};

class NoCorrectionLearning final : public CorrectionLearning {
public:
    // An empty list is the interface's way of saying "no correction", whatever the two counts are.
    QStringList reasons(const QString&, int, int) const override { return {}; }
    void recordCorrections(const QStringList&, OutcomeLedger&) override {}
};

class NoContextIntelligence final : public ContextIntelligence {
public:
    void analyzeHistory(const QString&) override {}
    void loadIntents(const QString&) override {}
};

} // namespace

ConversationIndexer& ConversationIndexer::none() {
    // Built on the first call, with initialization that is thread-safe in C++, and destroyed at
    // program exit; callers borrow the reference and must not use it during later static
    // destruction.
    static NoConversationIndexer indexer;
    return indexer;
}

SuggestionSource& SuggestionSource::none() {
    static NoSuggestionSource source;
    return source;
}

const UserMessageClassifier& UserMessageClassifier::none() {
    // Can be const because both classification methods are const.
    static const NoMessageClassifier classifier;
    return classifier;
}

const CodeApplyStates& CodeApplyStates::none() {
    static const NoCodeApplyStates states;
    return states;
}

CorrectionLearning& CorrectionLearning::none() {
    static NoCorrectionLearning learning;
    return learning;
}

ContextIntelligence& ContextIntelligence::none() {
    static NoContextIntelligence intelligence;
    return intelligence;
}

} // namespace tolva
