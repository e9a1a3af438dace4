/*
 * Drives ConversationSearchIndex through its public calls and compares whole answers.
 * Conversations become entries through ConversationSearchEntry::of, go in by reset or replace, and
 * are then asked for by search, which answers with id strings, or by hits, which turns such ids
 * into titles and previews. Order follows the update time of each conversation, so the tests set
 * it wherever order matters.
 */
#include "platform/conversation_search_index.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace tolva {
namespace {

using Role = Message::Role;

ConversationSearchEntry entry(const QString& title, const QList<std::pair<Role, QString>>& messages,
                              double updatedAt = 100) {
    Conversation conversation = Conversation::make(title, Date::fromReferenceSeconds(updatedAt));
    for (const auto& [role, content] : messages) {
        conversation.messages.append(Message::make(role, content));
    }
    return ConversationSearchEntry::of(conversation);
}

// Spells an id the way the index returns it, upper case without braces. The tests compare plain
// strings, so another spelling of the same id would not match.
QString id(const ConversationSearchEntry& entry) {
    return entry.id.toString(QUuid::WithoutBraces).toUpper();
}

TEST(ConversationSearchIndex, FindsConversationsHoldingEveryTermAsTheStartOfAWordNewestFirst) {
    const ConversationSearchEntry release =
        entry(QStringLiteral("Release checklist"),
              {{Role::user, QStringLiteral("Deploy the site to staging")}}, 300);
    const ConversationSearchEntry deployment =
        entry(QStringLiteral("Fix the CI"),
              {{Role::assistant, QStringLiteral("The deployment is green now.")}}, 200);
    // Both messages hold the searched word, so this entry would join the first case's answer if
    // either role were indexed.
    const ConversationSearchEntry tooling =
        entry(QStringLiteral("Notes"),
              {{Role::tool, QStringLiteral("deploy: done")}, {Role::system, QStringLiteral("deploy")}});
    const ConversationSearchEntry accents =
        entry(QStringLiteral("Café menu"), {{Role::user, QStringLiteral("ÉTÉ")}});
    ConversationSearchIndex index;
    index.reset({release, deployment, tooling, accents});
    struct Case {
        const char* name;
        QStringList terms;
        QStringList ids;
    };
    // "the-site" breaks into two words that release both holds, "caf" is the start of "Café", and
    // "été" meets "ÉTÉ" through case folding beyond ASCII. A query that leaves no word finds
    // nothing rather than everything.
    const Case cases[] = {
        {"a word and the words it starts, newest first", {"deploy"}, {id(release), id(deployment)}},
        {"in any case", {"DEPLOY"}, {id(release), id(deployment)}},
        {"every term", {"deploy", "staging"}, {id(release)}},
        {"a title word", {"checklist"}, {id(release)}},
        {"only the start of a word", {"ploy"}, {}},
        {"a term of several words", {"the-site"}, {id(release)}},
        {"letters beyond ASCII", {"caf", "été"}, {id(accents)}},
        {"no word at all", {"--"}, {}},
        {"no terms", {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(index.search(c.terms), c.ids) << c.name;
    }
    // What tools printed and the system said is not the conversation's own text.
    EXPECT_EQ(index.search({"done"}), QStringList());
    // Ids are read in either case but come back in upper case, and a string that is no id is left
    // out without spoiling the rest.
    EXPECT_EQ(index.hits({id(release).toLower(), QStringLiteral("not-an-id")}),
              (QList<ConversationSearchHit>{{id(release), QStringLiteral("Release checklist"),
                                             QStringLiteral("Deploy the site to staging")}}));
}

TEST(ConversationSearchIndex, AHitShowsALongPreviewAsItWasMade) {
    // One request is 26 characters repeated 12 times, 312 in all, with letters that take several
    // bytes in UTF-8, so a preview counted or cut in bytes would differ.
    const QString request = QStringLiteral("Wie groß ist der Fehler — ").repeated(12);
    const ConversationSearchEntry longer =
        entry(QStringLiteral("Größer als erwartet"),
              {{Role::user, request}, {Role::assistant, QStringLiteral("Gefunden.")}, {Role::user, request}});
    ASSERT_GT(longer.description.size(), 200);
    ConversationSearchIndex index;
    index.reset({longer});
    EXPECT_EQ(index.hits({id(longer)}),
              (QList<ConversationSearchHit>{{id(longer), longer.title, longer.description}}));
    EXPECT_EQ(index.search({"fehler"}), QStringList{id(longer)});
}

TEST(ConversationSearchIndex, ARenameADeletionAndASubsearchShowAtTheNextQuery) {
    ConversationSearchEntry renamed = entry(QStringLiteral("Deploy notes"), {}, 100);
    const ConversationSearchEntry other = entry(QStringLiteral("Deploy plans"), {}, 200);
    ConversationSearchIndex index;
    index.replace(renamed);
    index.replace(other);
    EXPECT_EQ(index.search({"deploy"}), (QStringList{id(other), id(renamed)}));
    // The second argument narrows the search to the given ids, so the newer match is left out.
    EXPECT_EQ(index.search({"deploy"}, QStringList{id(renamed)}), QStringList{id(renamed)});

    // The old id is carried over so that replace meets an entry it already holds; the words of the
    // old title must then stop matching.
    const QUuid renamedId = renamed.id;
    renamed = entry(QStringLiteral("Launch notes"), {}, 100);
    renamed.id = renamedId;
    index.replace(renamed);
    EXPECT_EQ(index.search({"deploy"}), QStringList{id(other)});
    EXPECT_EQ(index.search({"launch"}), QStringList{id(renamed)});
    index.remove(other.id);
    EXPECT_EQ(index.search({"deploy"}), QStringList());
    EXPECT_EQ(index.size(), 1);

    QList<ConversationSearchEntry> many;
    // The counter doubles as the update time, so the last entry made is the newest and the surplus
    // five must be the ones cut.
    for (int i = 0; i < ConversationSearchIndex::kMaxResults + 5; ++i) {
        many.append(entry(QStringLiteral("Deploy %1").arg(i), {}, i));
    }
    index.reset(many);
    const QStringList newest = index.search({"deploy"});
    ASSERT_EQ(newest.size(), ConversationSearchIndex::kMaxResults);
    EXPECT_EQ(newest.first(), id(many.last()));
}

} // namespace
} // namespace tolva
