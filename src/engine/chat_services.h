#pragma once

#include "brain/activity_entry.h"
#include "brain/outcome_ledger.h"
#include "core/conversation.h"
#include "core/listed_conversation.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace tolva {

// Services of higher layers that the chat engine calls. The engine declares what
// it needs here; the application installs the real services once their
// subsystems exist, and until then the engine runs with the inert ones.

// A next step the proactive engine derives from the recent activity.
struct Suggestion {
    QString id;
    QString title;
    // What is sent as the user's message when the suggestion is taken up.
    QString prompt;
    // An icon-map key.
    QString icon;

    bool operator==(const Suggestion&) const = default;
};

// The on-device language service's classification of what a message asks for.
// The platform service that classifies re-exports this type.
namespace AppleIntelligence {

enum class UserIntent { debug, explain, create, refactor, test, deploy, general };

// "Debug", "Explain", "Create", "Refactor", "Test", "Deploy", "General".
QString label(UserIntent intent);

} // namespace AppleIntelligence

// The desktop search index of conversations. Calls return at once; failures are
// the indexer's to log.
class ConversationIndexer {
public:
    virtual ~ConversationIndexer() = default;

    // Adds the conversation or refreshes its entry.
    virtual void indexConversation(const Conversation& conversation) = 0;
    // The whole list at once; an index decodes what it needs of the
    // conversations not decoded, off the GUI thread.
    virtual void indexAllConversations(const QList<ListedConversation>& conversations) = 0;
    virtual void deindexConversation(const QUuid& conversationId) = 0;

    // Indexes nothing.
    static ConversationIndexer& none();
};

// Suggestions derived from what the agent did recently.
class SuggestionSource {
public:
    virtual ~SuggestionSource() = default;

    virtual QList<Suggestion> suggest(const QList<ActivityEntry>& activityEntries,
                                      const QString& workingDirectory) = 0;

    // Suggests nothing.
    static SuggestionSource& none();
};

// The on-device language service's reading of a user message, which shapes the
// notes of the next request.
class UserMessageClassifier {
public:
    virtual ~UserMessageClassifier() = default;

    virtual AppleIntelligence::UserIntent classifyUserIntent(const QString& text) const = 0;
    // From -1 (negative) to 1 (positive); 0 is neutral.
    virtual double analyzeSentiment(const QString& text) const = 0;

    // Every message is general and neutral.
    static const UserMessageClassifier& none();
};

// How the user treated the code blocks the assistant offered.
class CodeApplyStates {
public:
    virtual ~CodeApplyStates() = default;

    // The blocks the user rejected instead of applying.
    virtual int rejectedBlockCount() const = 0;

    // No block was ever rejected.
    static const CodeApplyStates& none();
};

// The learning layer's view of a message that corrects the previous run.
class CorrectionLearning {
public:
    virtual ~CorrectionLearning() = default;

    // Why the message reads as a correction of the previous run; empty when it
    // does not. The counts are those since the last run.
    virtual QStringList reasons(const QString& message, int rejectedCodeBlocks,
                                int approvalDenials) const = 0;
    // Amends the project's last run outcome in `ledger` with the reasons and
    // counts a failure for the lessons that run was given.
    virtual void recordCorrections(const QStringList& reasons, OutcomeLedger& ledger) = 0;

    // Sees no correction and records nothing.
    static CorrectionLearning& none();
};

// What the context-intelligence layer prepares for a run in the project folder.
class ContextIntelligence {
public:
    virtual ~ContextIntelligence() = default;

    // Starts reading the folder's history; returns at once.
    virtual void analyzeHistory(const QString& workingDirectory) = 0;
    // Reloads the folder's long-running intents.
    virtual void loadIntents(const QString& workingDirectory) = 0;

    // Prepares nothing.
    static ContextIntelligence& none();
};

} // namespace tolva
