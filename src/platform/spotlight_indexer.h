#pragma once

#include "core/conversation.h"
#include "engine/chat_services.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>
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

// Keeps the desktop search index in step with the conversations. This desktop
// offers no search index to the program, so every call says "Indexing not
// available" and publishes nothing; the item builders are what an index would
// be handed, ready for when one exists.
class SpotlightIndexer final : public ConversationIndexer {
public:
    inline static const QString kDomainIdentifier = QStringLiteral("com.tolva.conversations");
    // The activity type of a search hit, and the user-information key of its item.
    inline static const QString kSearchableItemActivityType = QStringLiteral("com.tolva.searchable-item");
    inline static const QString kSearchableItemIdentifierKey = QStringLiteral("searchableItemIdentifier");
    static constexpr int kExpirationDays = 90;

    static SpotlightIndexer& shared();

    void indexConversation(const Conversation& conversation) override;
    void indexAllConversations(const QList<ListedConversation>& conversations) override;
    void deindexConversation(const QUuid& conversationId) override;

    // The conversation a search hit or a continued conversation names; none for
    // any other activity or an id that is not a UUID.
    static std::optional<QUuid> conversationId(const UserActivity& activity);

    static SearchableItem makeSearchableItem(const Conversation& conversation, const QDateTime& now);
    // The first three user messages, 200 characters each, joined by " · ".
    static QString conversationPreview(const Conversation& conversation);
    static QStringList extractKeywords(const Conversation& conversation);
    // The 36-character upper-case form of the id.
    static QString idText(const QUuid& id);
};

namespace HandoffActivityBuilder {

inline const QString kConversationActivityType = QStringLiteral("com.tolva.conversation");

UserActivity makeConversationActivity(const Conversation& conversation,
                                      const std::optional<QString>& workingDirectory);

} // namespace HandoffActivityBuilder

} // namespace tolva
