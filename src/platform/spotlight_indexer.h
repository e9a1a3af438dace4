#pragma once

#include "core/conversation.h"
#include "core/worker_task.h"
#include "engine/chat_services.h"
#include "platform/conversation_search_index.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>
#include <memory>
#include <optional>

namespace tolva {

// What the desktop hands back when the user picks a search hit or a conversation
// continued from another device.
struct UserActivity {
    QString activityType;
    QString title;
    QVariantMap userInfo;
    QStringList requiredUserInfoKeys;
    bool eligibleForHandoff = false;
    bool eligibleForSearch = false;
    // The searchable description that travels with the activity.
    QString contentTitle;
    QString contentDescription;
    QString contentCreator;

    bool operator==(const UserActivity&) const = default;
};

// One conversation as a desktop search index would hold it.
struct SearchableItem {
    QString uniqueIdentifier;
    QString domainIdentifier;
    QString title;
    QString contentDescription;
    QString identifier;
    QString relatedUniqueIdentifier;
    QDateTime contentCreationDate;
    QDateTime contentModificationDate;
    QString creator;
    QStringList keywords;
    QString comment;
    std::optional<QDateTime> expirationDate;
};

// Keeps the desktop search index in step with the conversations: the index the
// desktop's search provider answers from (DesktopSearchProvider), of what each
// conversation's searchable item shows and the words it holds. Every change and
// every query runs on a worker of the indexer's own, in the order they came, so a
// query sees every change handed in before it, and no work that grows with the
// history runs on the GUI thread.
class SpotlightIndexer final : public ConversationIndexer {
public:
    inline static const QString kDomainIdentifier = QStringLiteral("com.tolva.conversations");
    // The activity type of a search hit, and the user-information key of its item.
    inline static const QString kSearchableItemActivityType = QStringLiteral("com.tolva.searchable-item");
    inline static const QString kSearchableItemIdentifierKey = QStringLiteral("searchableItemIdentifier");
    static constexpr int kExpirationDays = 90;

    SpotlightIndexer();
    SpotlightIndexer(const SpotlightIndexer&) = delete;
    SpotlightIndexer& operator=(const SpotlightIndexer&) = delete;

    // The application's, fed by its chat.
    static SpotlightIndexer& shared();

    void indexConversation(const Conversation& conversation) override;
    // Replaces the whole index; the conversations not decoded are read from their
    // stored form on the worker. Logs "Indexed %ld conversations".
    void indexAllConversations(const QList<ListedConversation>& conversations) override;
    void deindexConversation(const QUuid& conversationId) override;

    // ConversationSearchIndex::search() and hits(), after every change before.
    QCoro::Task<QStringList> search(QStringList terms, std::optional<QStringList> within = std::nullopt);
    QCoro::Task<QList<ConversationSearchHit>> hits(QStringList ids);
    QCoro::Task<qsizetype> count();

    // The conversation a search hit or a continued conversation names; none for
    // any other activity or an id that is not a UUID.
    static std::optional<QUuid> conversationId(const UserActivity& activity);

    static SearchableItem makeSearchableItem(const Conversation& conversation, const QDateTime& now);
    // The first three user messages, 200 characters each, joined by " · ".
    static QString conversationPreview(const Conversation& conversation);
    static QStringList extractKeywords(const Conversation& conversation);
    // The 36-character upper-case form of the id.
    static QString idText(const QUuid& id);

private:
    // What the worker's jobs touch; shared, so a query never outlives it. The
    // worker goes first and waits for the jobs still queued.
    struct Core {
        ConversationSearchIndex index;
        SerialWorker worker;
    };
    template<typename Work> void enqueue(Work work);

    std::shared_ptr<Core> core_;
};

namespace HandoffActivityBuilder {

inline const QString kConversationActivityType = QStringLiteral("com.tolva.conversation");

UserActivity makeConversationActivity(const Conversation& conversation,
                                      const std::optional<QString>& workingDirectory);

} // namespace HandoffActivityBuilder

} // namespace tolva
