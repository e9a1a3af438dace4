/*
 * Builds conversations by hand and checks how Conversation derives its title, chooses the messages
 * to show and files them under threads and branches. Messages point to each other by id, and
 * membership of a thread is a threadId mark on the message, so the thread tests read those marks
 * by index and depend on the order in which messages was filled. createThread finds a message,
 * records a thread, makes it active and marks the message with its descendants; createBranch only
 * records. Comparing whole conversations against a copy taken earlier shows that nothing else
 * moved.
 */
#include "core/conversation.h"

#include <gtest/gtest.h>

namespace tolva {
namespace {

using Role = Message::Role;

// Tests that ignore time leave the timestamp at 0, so their messages all tie.
Message message(Role role, const QString& content, double timestamp = 0) {
    return Message::make(role, content, {}, {}, Date::fromReferenceSeconds(timestamp));
}

// Links one way only: the reply names its parent, while the parent's children list stays as it
// was. The parent's id is copied here, so it must already be the one stored in the conversation.
Message continuing(const Message& parent, const QString& content, double timestamp = 0) {
    Message m = message(Role::assistant, content, timestamp);
    m.parentMessageId = parent.id;
    return m;
}

QStringList contents(const QList<Message>& messages) {
    QStringList out;
    for (const Message& m : messages) {
        out << m.content;
    }
    return out;
}

TEST(ConversationTitle, ComesFromTheFirstUserMessageCutAtFortyCharacters) {
    // Three emoji of two UTF-16 units each and two zero-width joiners: 8 QChars that a reader sees
    // as one character. With 39 letters before it the string has 47 units but counts as 40, so it
    // is kept whole.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    struct Case {
        const char* label;
        QList<Message> messages;
        QString title;
    };
    // The limit is on what is kept: 41 letters become 40 plus an ellipsis, 41 characters in all.
    // An empty first user message still counts as the first, so the title turns empty instead of
    // moving on to "b". Only when there is no user message does the old title stay.
    const Case cases[] = {
        {"exactly 40", {message(Role::user, QString(40, u'a'))}, QString(40, u'a')},
        {"41 is cut", {message(Role::user, QString(41, u'a'))}, QString(40, u'a') + u'\u2026'},
        {"emoji counts once", {message(Role::user, QString(39, u'a') + family)}, QString(39, u'a') + family},
        {"emoji is not split",
         {message(Role::user, QString(39, u'a') + family + family)},
         QString(39, u'a') + family + u'\u2026'},
        {"no trimming",
         {message(Role::user, QStringLiteral("  two\nlines "))},
         QStringLiteral("  two\nlines ")},
        {"empty first user message",
         {message(Role::user, QString()), message(Role::user, QStringLiteral("b"))},
         QString()},
        {"first user message wins",
         {message(Role::system, QStringLiteral("s")), message(Role::assistant, QStringLiteral("a")),
          message(Role::user, QStringLiteral("first")), message(Role::user, QStringLiteral("second"))},
         QStringLiteral("first")},
        {"no user message keeps the title",
         {message(Role::assistant, QStringLiteral("a")), message(Role::system, QStringLiteral("s")),
          message(Role::tool, QStringLiteral("t"))},
         QStringLiteral("Renamed by the user")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The fixed date lies far from the present, so an update that stamped the current time
        // would show up in the comparison.
        Conversation conversation =
            Conversation::make(QStringLiteral("Renamed by the user"), Date::fromReferenceSeconds(5));
        conversation.messages = c.messages;
        // Copied before the update, so both sides share the same id and messages and can differ
        // only by what updateTitle does.
        Conversation expected = conversation;
        expected.title = c.title;
        conversation.updateTitle();
        // Only the title changes; updatedAt stays.
        EXPECT_EQ(conversation, expected);
    }
}

TEST(ConversationActiveThread, ShowsStoredOrderOrTheThreadAndMainLineByTime) {
    const QUuid thread = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    Conversation conversation = Conversation::make(QStringLiteral("t"));
    // Stored order and time order differ on purpose. With the thread active, the message at 5
    // drops out because it belongs to the other thread, and the rest sort as 10, 20, 20, 30. The
    // two at 20 keep their stored order, index 3 before index 4, although one is in the main line
    // and the other in the thread.
    conversation.messages = {message(Role::user, QStringLiteral("main late"), 30),
                             message(Role::user, QStringLiteral("thread early"), 10),
                             message(Role::user, QStringLiteral("other"), 5),
                             message(Role::user, QStringLiteral("main tie 1"), 20),
                             message(Role::user, QStringLiteral("thread tie 2"), 20)};
    conversation.messages[1].threadId = thread;
    conversation.messages[2].threadId = other;
    conversation.messages[4].threadId = thread;

    struct Case {
        const char* label;
        std::optional<QUuid> active;
        QStringList shown;
    };
    // An active id that no message carries is not treated like no active thread: the view is still
    // filtered and sorted, which leaves the main line alone.
    const Case cases[] = {
        {"no active thread: stored order, unsorted",
         std::nullopt,
         {"main late", "thread early", "other", "main tie 1", "thread tie 2"}},
        {"active thread with the main line, by time, ties stable",
         thread,
         {"thread early", "main tie 1", "thread tie 2", "main late"}},
        {"unknown thread: main line only, by time", QUuid::createUuid(), {"main tie 1", "main late"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        conversation.activeThreadId = c.active;
        EXPECT_EQ(contents(conversation.getActiveThreadMessages()), c.shown);
    }
}

// The tree is root with two children, one of which has a child of its own. Part of it starts in an
// older thread, to show that the move replaces a mark already set and does not just fill empty
// ones.
TEST(ConversationThreads, CreateThreadMovesTheMessageAndItsDescendantsOnly) {
    const QUuid oldThread = QUuid::createUuid();
    Conversation conversation = Conversation::make(QStringLiteral("t"));
    const Message root = message(Role::user, QStringLiteral("root"));
    Message child = continuing(root, QStringLiteral("child"));
    child.threadId = oldThread;
    Message grandchild = continuing(child, QStringLiteral("grandchild"));
    grandchild.threadId = oldThread;
    const Message secondChild = continuing(root, QStringLiteral("second child"));
    Message unrelated = message(Role::user, QStringLiteral("unrelated"));
    // Shares the old thread with child but has no parent link, so it must stay behind when child
    // moves.
    unrelated.threadId = oldThread;
    // Listed as a child but not linked back: the walk follows parentMessageId only.
    Message listedOnly = message(Role::user, QStringLiteral("listed only"));
    Message before = message(Role::user, QStringLiteral("before"));
    conversation.messages = {before, root, child, grandchild, unrelated, secondChild, listedOnly};
    // Set on the copy inside the conversation, since root itself was copied into the list and no
    // longer affects it.
    conversation.messages[1].children = {listedOnly.id};

    const auto id =
        conversation.createThread(root.id, QStringLiteral("Idea"), Date::fromReferenceSeconds(42));
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(conversation.activeThreadId, id);
    ASSERT_EQ(conversation.threads.size(), 1);
    // Refers into the threads list, so it must not be used after the next createThread, which adds
    // to that list and may move its elements.
    const MessageThread& thread = conversation.threads.first();
    EXPECT_EQ(thread.id, *id);
    EXPECT_EQ(thread.name, u"Idea");
    EXPECT_EQ(thread.rootMessageId, root.id);
    EXPECT_EQ(thread.createdAt, Date::fromReferenceSeconds(42));
    EXPECT_EQ(thread.updatedAt, Date::fromReferenceSeconds(42));
    EXPECT_TRUE(thread.isActive);
    EXPECT_EQ(thread.color, std::nullopt);

    // By index: before, root, child, grandchild, unrelated, second child, listed only. The second
    // child sits after the unrelated message, so the walk can't stop at the first message that
    // doesn't belong.
    const std::optional<QUuid> expected[] = {std::nullopt, id, id, id, oldThread, id, std::nullopt};
    for (qsizetype i = 0; i < conversation.messages.size(); ++i) {
        EXPECT_EQ(conversation.messages[i].threadId, expected[i])
            << conversation.messages[i].content.toStdString();
    }

    // A second thread at the child takes the child's line from the first one.
    const auto second = conversation.createThread(child.id, std::nullopt);
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(*second, *id);
    EXPECT_EQ(conversation.threads.size(), 2);
    EXPECT_EQ(conversation.threads.last().name, std::nullopt);
    EXPECT_EQ(conversation.activeThreadId, second);
    // The walk goes down from the child and never up, so root keeps the first thread.
    EXPECT_EQ(conversation.messages[1].threadId, id);
    EXPECT_EQ(conversation.messages[2].threadId, second);
    EXPECT_EQ(conversation.messages[3].threadId, second);
}

// Parent links come from a file and may form a loop. From a the walk reaches b, and from b it
// reaches a again, so it has to notice messages it has already handled or it would never end.
TEST(ConversationThreads, DescendantWalkSurvivesLoopsAndAMissingStart) {
    Conversation conversation = Conversation::make(QStringLiteral("t"));
    Message a = message(Role::user, QStringLiteral("a"));
    Message b = continuing(a, QStringLiteral("b"));
    a.parentMessageId = b.id; // edited file: a and b continue each other
    Message self = message(Role::user, QStringLiteral("self"));
    self.parentMessageId = self.id;
    conversation.messages = {a, b, self};

    const QUuid thread = QUuid::createUuid();
    conversation.updateMessageAndDescendants(a.id, thread);
    EXPECT_EQ(conversation.messages[0].threadId, thread);
    EXPECT_EQ(conversation.messages[1].threadId, thread);
    // No link joins this message to a or b; its loop to itself is only entered when the walk
    // starts there.
    EXPECT_EQ(conversation.messages[2].threadId, std::nullopt);
    conversation.updateMessageAndDescendants(self.id, thread);
    EXPECT_EQ(conversation.messages[2].threadId, thread);

    // The start need not exist; its children are still marked.
    const QUuid gone = QUuid::createUuid();
    Message orphan = message(Role::user, QStringLiteral("orphan"));
    orphan.parentMessageId = gone;
    conversation.messages.append(orphan);
    const QUuid another = QUuid::createUuid();
    // Unlike createThread, which refuses an unknown id, the walk itself only compares parent ids
    // and so can begin at a message that is gone.
    conversation.updateMessageAndDescendants(gone, another);
    EXPECT_EQ(conversation.messages.last().threadId, another);
}

TEST(ConversationBranches, BranchesAreRecordedInOrderAndTouchNoMessage) {
    Conversation conversation = Conversation::make(QStringLiteral("t"));
    const Message point = message(Role::assistant, QStringLiteral("point"));
    conversation.messages = {message(Role::user, QStringLiteral("q")), point};
    // Belongs to no recorded thread; it only has to be some value that createBranch must leave
    // alone, where createThread would replace it.
    conversation.activeThreadId = QUuid::createUuid();
    const Conversation before = conversation;

    const auto first =
        conversation.createBranch(point.id, QStringLiteral("Plan A"), Date::fromReferenceSeconds(7));
    const auto second = conversation.createBranch(point.id, QStringLiteral("Plan B"));
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    ASSERT_EQ(conversation.branches.size(), 2);
    // Taken after both branches exist, so no later append can invalidate the reference.
    const MessageBranch& branch = conversation.branches[0];
    EXPECT_EQ(branch.id, *first);
    EXPECT_EQ(branch.name, u"Plan A");
    EXPECT_EQ(branch.parentMessageId, point.id);
    EXPECT_EQ(branch.branchPointMessageId, point.id);
    EXPECT_EQ(branch.createdAt, Date::fromReferenceSeconds(7));
    EXPECT_TRUE(branch.isActive);
    EXPECT_EQ(conversation.branches[1].id, *second);
    EXPECT_EQ(conversation.messages, before.messages);
    EXPECT_EQ(conversation.activeThreadId, before.activeThreadId);
}

TEST(ConversationThreads, UnknownMessageChangesNothing) {
    Conversation conversation = Conversation::make(QStringLiteral("t"));
    Message m = message(Role::user, QStringLiteral("m"));
    // The parent id matches no message, yet m names it. That gives the second createThread below
    // an unknown start with a real child.
    m.parentMessageId = QUuid::createUuid();
    conversation.messages = {m};
    const Conversation before = conversation;

    EXPECT_EQ(conversation.createThread(QUuid::createUuid(), QStringLiteral("x")), std::nullopt);
    // Refusal has to come before any marking: a walk from this id would put m into a thread that
    // was never recorded, and the final comparison would fail.
    EXPECT_EQ(conversation.createThread(*m.parentMessageId, QStringLiteral("x")), std::nullopt);
    EXPECT_EQ(conversation.createBranch(QUuid::createUuid(), QStringLiteral("x")), std::nullopt);
    EXPECT_EQ(conversation, before);
}

} // namespace
} // namespace tolva
