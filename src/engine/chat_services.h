#pragma once

#include "brain/activity_entry.h"
#include "core/conversation.h"

#include <QList>
#include <QString>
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

// A chip offered under the last answer of a run.
struct FollowUpSuggestion {
    enum class Category { explain, expand, fix, test, refactor, deploy };

    QUuid id;
    QString label;
    // What is sent as the user's message when the chip is chosen.
    QString prompt;
    QString icon;
    Category category = Category::explain;

    bool operator==(const FollowUpSuggestion&) const = default;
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

} // namespace tolva
