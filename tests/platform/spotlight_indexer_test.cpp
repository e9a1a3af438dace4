/*
 * Checks how conversations become search entries and activities, and how an activity leads back to
 * its conversation. The static helpers for keywords, previews and items are tested on small
 * hand-made conversations, while a history of 1501 entries goes through a live indexer and is then
 * queried. The closing tests build an activity and read the conversation's id back from it,
 * including activities that must not yield one.
 */
#include "platform/spotlight_indexer.h"
#include "support/qt_printers.h"

#include <QCoroTask>
#include <gtest/gtest.h>

namespace tolva {
namespace {

// Keeps the messages in the order given, which the preview tests depend on.
Conversation conversationWith(const QString& title,
                              const QList<std::pair<Message::Role, QString>>& messages) {
    Conversation conversation = Conversation::make(title);
    for (const auto& [role, content] : messages) {
        conversation.messages.append(Message::make(role, content));
    }
    return conversation;
}

using Role = Message::Role;

TEST(SpotlightIndexer, KeywordsComeFromTheVocabularyAndTheTitleSortedByCodePoint) {
    const Conversation login = conversationWith(QStringLiteral("Fix login flow in iOS app"),
                                                {{Role::user, QStringLiteral("The SwiftUI build fails")}});
    // "SwiftUI" alone yields "swift", "swiftui" and "ui", so vocabulary terms are found inside
    // words and regardless of case. The title's "in" is too short to count. Capitals sort before
    // small letters by code point, which puts "Tolva" ahead of "app".
    EXPECT_EQ(SpotlightIndexer::extractKeywords(login),
              (QStringList{"AI", "Fix", "Tolva", "app", "build", "coding", "flow", "iOS", "login", "swift",
                           "swiftui", "ui"}));

    // Only the first five title words of three or more characters; the assistant's text is not read.
    const Conversation long_ = conversationWith(QStringLiteral("one-two three_four five six seven eight"),
                                                {{Role::assistant, QStringLiteral("docker")}});
    // Hyphen and underscore separate words, so the first five are "one" to "five" and "six" is
    // already too late. "AI", "Tolva" and "coding" are there although no text mentions them.
    EXPECT_EQ(SpotlightIndexer::extractKeywords(long_),
              (QStringList{"AI", "Tolva", "coding", "five", "four", "one", "three", "two"}));
}

TEST(SpotlightIndexer, TheItemCountsAllButSystemMessagesAndPreviewsThreeUserMessages) {
    const QString longMessage = QString(250, u'x');
    const Conversation mixed =
        conversationWith(QStringLiteral("Mixed"), {{Role::user, QStringLiteral("first")},
                                                   {Role::assistant, QStringLiteral("answer")},
                                                   {Role::tool, QStringLiteral("output")},
                                                   {Role::system, QStringLiteral("rules")}});
    // A fixed time is passed in so that the expiry, 90 days later, can be compared exactly.
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00Z"), Qt::ISODate);
    const SearchableItem item = SpotlightIndexer::makeSearchableItem(mixed, now);
    // Four messages less the system one leave three; the tool output counts here but stays out of
    // the preview.
    EXPECT_EQ(item.comment, QStringLiteral("3 messages"));
    // The identifier is the UUID in capitals without braces: 32 hex digits and 4 hyphens make 36
    // characters.
    EXPECT_EQ(item.uniqueIdentifier, mixed.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(item.uniqueIdentifier.size(), 36);
    EXPECT_EQ(item.domainIdentifier, QStringLiteral("com.tolva.conversations"));
    EXPECT_EQ(item.expirationDate, now.addDays(90));
    EXPECT_EQ(item.contentDescription, QStringLiteral("first"));

    const Conversation four = conversationWith(QStringLiteral("Four"), {{Role::user, longMessage},
                                                                        {Role::user, QStringLiteral("b")},
                                                                        {Role::user, QStringLiteral("c")},
                                                                        {Role::user, QStringLiteral("d")}});
    // The first message is cut from 250 to 200 characters, the limit applying to each message and
    // not to the joined text, and the fourth is left out.
    EXPECT_EQ(SpotlightIndexer::conversationPreview(four), QString(200, u'x') + QStringLiteral(" · b · c"));
    EXPECT_EQ(SpotlightIndexer::conversationPreview(conversationWith(QStringLiteral("Empty"), {})),
              QString());
}

TEST(SpotlightIndexer, AWholeHistoryIsIndexedAcrossItsReadsAndAConversationListedTwiceKeepsItsLast) {
    // More than the indexer reads at once, so the history is taken in over several reads.
    QList<ListedConversation> history;
    // Every conversation gets a word of its own, so a search can show exactly which one was
    // indexed.
    for (int i = 0; i < 1500; ++i) {
        history.append(ListedConversation(conversationWith(QStringLiteral("Notes %1").arg(i),
                                                           {{Role::user, QStringLiteral("word%1").arg(i)}})));
    }
    // The copy keeps the id of the first conversation while title and messages change, so the list
    // has 1501 entries but only 1500 different ids.
    Conversation renamed = history.first().conversation();
    renamed.title = QStringLiteral("Renamed");
    renamed.messages = {Message::make(Role::user, QStringLiteral("latest"))};
    history.append(ListedConversation(renamed));

    SpotlightIndexer indexer;
    indexer.indexAllConversations(history);
    EXPECT_EQ(QCoro::waitFor(indexer.count()), 1500);
    const QString first = SpotlightIndexer::idText(renamed.id);
    EXPECT_EQ(QCoro::waitFor(indexer.search({QStringLiteral("latest")})), QStringList{first});
    // The old text must be gone, not merely joined by the new one; otherwise a search would find
    // words the conversation no longer holds.
    EXPECT_EQ(QCoro::waitFor(indexer.search({QStringLiteral("word0")})), QStringList());
    // The last entry before the duplicate, so finding it shows that the later reads were indexed
    // too.
    EXPECT_EQ(QCoro::waitFor(indexer.search({QStringLiteral("word1499")})),
              QStringList{SpotlightIndexer::idText(history.at(1499).id())});
    EXPECT_EQ(QCoro::waitFor(indexer.hits({first})),
              (QList<ConversationSearchHit>{{first, QStringLiteral("Renamed"), QStringLiteral("latest")}}));
}

TEST(HandoffActivityBuilder, DescribesTheConversationAndCarriesTheFolderOnlyWhenThereIsOne) {
    const Conversation conversation =
        conversationWith(QStringLiteral("Release"), {{Role::user, QString(160, u'a')},
                                                     {Role::assistant, QStringLiteral("ok")},
                                                     {Role::user, QStringLiteral("two")},
                                                     {Role::user, QStringLiteral("three")}});
    const UserActivity activity =
        HandoffActivityBuilder::makeConversationActivity(conversation, QStringLiteral("/src/app"));
    EXPECT_EQ(activity.activityType, QStringLiteral("com.tolva.conversation"));
    EXPECT_EQ(activity.title, QStringLiteral("Tolva: Release"));
    EXPECT_TRUE(activity.eligibleForHandoff && activity.eligibleForSearch);
    EXPECT_EQ(activity.requiredUserInfoKeys, QStringList{"conversationId"});
    // Shorter than the indexer's preview: 150 characters of the 160 and two user messages, where
    // the search entry takes 200 and three. The assistant's "ok" is skipped.
    EXPECT_EQ(activity.contentDescription, QString(150, u'a') + QStringLiteral(" · two"));
    EXPECT_EQ(activity.userInfo.value("workingDirectory").toString(), QStringLiteral("/src/app"));
    // Closes the circle: the id written into the activity is read back by the indexer's own
    // function.
    EXPECT_EQ(SpotlightIndexer::conversationId(activity), conversation.id);

    // An empty folder text counts as no folder, so the key is left out and not stored with an
    // empty value.
    for (const std::optional<QString>& none : {std::optional<QString>(), std::optional(QString())}) {
        EXPECT_FALSE(HandoffActivityBuilder::makeConversationActivity(conversation, none)
                         .userInfo.contains("workingDirectory"));
    }
}

TEST(SpotlightIndexer, AnActivityNamesAConversationOnlyWithAUUIDTextUnderItsOwnKey) {
    const QUuid id = QUuid::createUuid();
    const QString text = id.toString(QUuid::WithoutBraces);
    struct Case {
        UserActivity activity;
        std::optional<QUuid> id;
    };
    // Each activity type is read only under its own key, so a valid id under the other type's key
    // gives nothing. The id must also be stored as text: a QUuid inside the variant is refused
    // although Qt could convert it.
    const Case cases[] = {
        {{.activityType = "com.tolva.conversation", .userInfo = {{"conversationId", text}}}, id},
        {{.activityType = "com.tolva.conversation", .userInfo = {{"conversationId", "not-a-uuid"}}},
         std::nullopt},
        {{.activityType = "com.tolva.conversation", .userInfo = {{"conversationId", QVariant(id)}}},
         std::nullopt},
        {{.activityType = "com.tolva.conversation", .userInfo = {{"searchableItemIdentifier", text}}},
         std::nullopt},
        {{.activityType = SpotlightIndexer::kSearchableItemActivityType,
          .userInfo = {{SpotlightIndexer::kSearchableItemIdentifierKey, text}}},
         id},
        {{.activityType = "com.example.other", .userInfo = {{"conversationId", text}}}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Bad text must give no id at all; a null UUID would not equal std::nullopt and would fail
        // here.
        EXPECT_EQ(SpotlightIndexer::conversationId(c.activity), c.id);
    }
}

} // namespace
} // namespace tolva
