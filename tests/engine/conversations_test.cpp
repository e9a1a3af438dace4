/*
 * Checks what the ChatViewModel does to conversations as a whole: creating, selecting, deleting,
 * renaming, duplicating, and starting threads or branches. Each test acts on a view model from the
 * harness and then compares the places that must agree, which are the list, the current
 * conversation, the composer with its drafts, the index and the file. Conversations loaded from
 * the fixture have their messages decoded only when needed, so tests that open or copy one wait
 * for a worker first. Where a test needs to show that nothing was scheduled, it first advances the
 * clock past the debounce left by its own set-up.
 */
#include "chat_view_model_harness.h"
#include "engine/chat_view_model.h"
#include "engine/conversation_list.h"
#include "support/qt_printers.h"

#include <QSet>
#include <QSignalSpy>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::ViewModelHarness;
using namespace std::chrono_literals;

// The result points into the list passed in, so it is valid only while that list lives and is not
// changed. The first match wins when titles repeat, and nullptr means there is none.
const Conversation* findConversation(const QList<Conversation>& list, const QString& title) {
    const auto found =
        std::find_if(list.cbegin(), list.cend(), [&](const Conversation& c) { return c.title == title; });
    return found == list.cend() ? nullptr : &*found;
}

// ---- creating, selecting and deleting ----

TEST(Conversations, ANewConversationIsFirstCurrentEmptyAndIndexed) {
    ViewModelHarness h;
    ChatViewModel& vm = h.start();
    test::appendToCurrent(vm, {test::messageAt(Message::Role::user, QStringLiteral("asked"), 1)});
    vm.setUserInput(QStringLiteral("unsent"));
    // Taken now because the next call changes the current conversation, and the id is needed later
    // to look for a draft and for the stored entry.
    const QUuid previous = vm.currentConversation()->id;

    vm.createNewConversation();
    ASSERT_EQ(vm.conversations().size(), 2);
    const Conversation created = test::listedConversations(vm).first();
    EXPECT_EQ(created.title, QStringLiteral("New Chat"));
    EXPECT_TRUE(created.messages.isEmpty());
    // Both times come from the harness clock, which stands still here, so they can be compared
    // exactly.
    EXPECT_EQ(created.createdAt, h.clock.now());
    EXPECT_EQ(created.updatedAt, h.clock.now());
    EXPECT_EQ(created.viewMode, Conversation::ConversationViewMode::linear);
    EXPECT_EQ(vm.currentConversation(), created);
    EXPECT_EQ(vm.userInput(), QString());
    // The text left in the composer is not kept as the previous draft here.
    EXPECT_EQ(vm.loadDraft(previous), QString());
    ASSERT_FALSE(h.indexer.indexed.isEmpty());
    EXPECT_EQ(h.indexer.indexed.last().id, created.id);
    // Saved at once, the new one left out until it has a message.
    const auto stored = h.storedConversations();
    // Two are listed and one is stored: the previous chat has a message, the created one has none.
    ASSERT_EQ(stored->size(), 1);
    EXPECT_EQ(stored->first().id, previous);
}

// New Chat and the requests from outside open a conversation only when the
// current one holds a message; an empty one is taken as it is. A chat is stored
// from its first message on, so asking again and again leaves no empty chat in
// the file, and what was typed in the one left unsent waits in the composer of
// the next launch's new chat: kept as it was typed, with no clean end needed.
TEST(Conversations, ANewChatReusesAnEmptyCurrentOneAndOnlyItsTextOutlivesARestart) {
    ViewModelHarness h;
    h.writeConversationsFile(test::conversationsFixture(QStringLiteral("several.json")));
    ChatViewModel& vm = h.start();
    const qsizetype listed = vm.conversations().size();
    const QUuid fresh = vm.currentConversation()->id;
    // From the second round on the chat has text in the composer but still no message. Typed text
    // alone does not make it count as used, so the same chat is taken each time and its text
    // stays.
    for (int i = 0; i < 3; ++i) {
        vm.openNewChat();
        vm.setUserInput(QStringLiteral("hello"));
    }
    EXPECT_EQ(vm.conversations().size(), listed);
    EXPECT_EQ(vm.currentConversation()->id, fresh);
    EXPECT_EQ(vm.userInput(), QStringLiteral("hello"));

    // A conversation with messages is left for a new one.
    const Conversation loaded = test::listedConversations(vm).at(1);
    // The five messages are what make openNewChat() leave this conversation alone. The count is
    // available from the list entry before its messages are decoded.
    ASSERT_EQ(vm.conversations().find(loaded.id)->messageCount(), 5);
    ASSERT_TRUE(test::openListed(vm, 1));
    vm.openNewChat();
    EXPECT_EQ(vm.conversations().size(), listed + 1);
    EXPECT_NE(vm.currentConversation()->id, loaded.id);
    vm.setUserInput(QStringLiteral("kept for later"));
    const QUuid unsent = vm.currentConversation()->id;
    const QList<Conversation> kept = test::keptConversations(vm);
    // Five are listed: two new chats without messages and the three from the fixture, one of them
    // empty. Two are left to store.
    ASSERT_EQ(kept.size(), 2);
    h.settle();
    EXPECT_EQ(*h.storedConversations(), kept);

    // The next launch, on the same settings and file, while this one has not ended.
    const std::unique_ptr<ChatViewModel> relaunched = h.relaunch();
    ChatViewModel& next = *relaunched;
    ASSERT_EQ(next.conversations().size(), kept.size() + 1);
    EXPECT_EQ(test::listedConversations(next).mid(1), kept);
    // The chat that held the text was never stored, so the next launch cannot reopen it. Its text
    // moves to a chat with a different id.
    EXPECT_NE(next.currentConversation()->id, unsent);
    EXPECT_TRUE(next.currentConversation()->messages.isEmpty());
    EXPECT_EQ(next.userInput(), QStringLiteral("kept for later"));
    // Taken up once: the text is the new chat's now.
    EXPECT_EQ(next.loadDraft(unsent), QString());
    EXPECT_EQ(next.loadDraft(next.currentConversation()->id), QStringLiteral("kept for later"));
    // With a message it is stored, and its draft stays its own: the launch after
    // opens an empty new chat.
    test::appendToCurrent(next, {test::messageAt(Message::Role::user, QStringLiteral("sent"), 3)});
    // The flush hands the message over without waiting for the debounce, and the wait makes sure
    // it is on disk before the third launch reads the file.
    next.flushPendingConversationSave();
    next.waitForConversationWrites();
    const std::unique_ptr<ChatViewModel> third = h.relaunch();
    // The two kept ones, the one just sent and the third launch's new chat: 2 + 2 = 4.
    EXPECT_EQ(third->conversations().size(), kept.size() + 2);
    EXPECT_EQ(third->userInput(), QString());
}

TEST(Conversations, SelectingKeepsTheComposerAsTheDraftOfTheConversationLeft) {
    ViewModelHarness h;
    ChatViewModel& vm = h.start();
    // Unlike openNewChat(), this adds a conversation even though the current one is empty. Index 0
    // is then the newer, current one and index 1 the launch's.
    vm.createNewConversation();
    const Conversation first = test::listedConversations(vm).at(0);
    const Conversation second = test::listedConversations(vm).at(1);
    vm.saveDraft(QStringLiteral("draft of the second"), second.id);
    vm.setUserInput(QStringLiteral("typing in the first"));

    // The composer text is stored under the conversation being left before it is replaced by the
    // draft of the one selected. In the other order the first text would be lost.
    vm.selectConversation(second);
    EXPECT_EQ(vm.currentConversation()->id, second.id);
    EXPECT_EQ(vm.userInput(), QStringLiteral("draft of the second"));
    EXPECT_EQ(vm.loadDraft(first.id), QStringLiteral("typing in the first"));

    // Going back shows that the draft was kept under the right id and not just left in the
    // composer.
    vm.selectConversation(first);
    EXPECT_EQ(vm.userInput(), QStringLiteral("typing in the first"));
}

TEST(Conversations, DeletingTheCurrentOneSelectsTheFirstRemainingWithItsDraft) {
    ViewModelHarness h;
    h.writeConversationsFile(test::conversationsFixture(QStringLiteral("several.json")));
    ChatViewModel& vm = h.start();
    const Conversation fresh = test::listedConversations(vm).at(0);
    const Conversation loadedFirst = test::listedConversations(vm).at(1);
    // Both drafts are set so that the checks can tell them apart: the deleted conversation's must
    // vanish, and the next one's must reach the composer.
    vm.saveDraft(QStringLiteral("about to go"), fresh.id);
    vm.saveDraft(QStringLiteral("kept"), loadedFirst.id);

    vm.deleteConversation(fresh);
    // The new chat and three stored ones make 4, less the deleted one.
    ASSERT_EQ(vm.conversations().size(), 3);
    // Its messages are still in the file: it is on screen once they are decoded.
    EXPECT_EQ(vm.currentConversation(), std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return vm.currentConversation().has_value(); }));
    EXPECT_EQ(vm.currentConversation(), loadedFirst);
    EXPECT_EQ(vm.userInput(), QStringLiteral("kept"));
    EXPECT_EQ(vm.loadDraft(fresh.id), QString());
    // The whole list is compared, so exactly one removal from the index is allowed, and it is for
    // the deleted conversation.
    EXPECT_EQ(h.indexer.deindexed, QList<QUuid>{fresh.id});
    EXPECT_EQ(*h.storedConversations(), test::keptConversations(vm));

    // Another conversation's deletion leaves the current one and the composer alone.
    vm.setUserInput(QStringLiteral("still typing"));
    // With the new chat gone the list holds just the stored conversations. Index 2 is the last of
    // them, while the current one is at 0.
    vm.deleteConversation(test::listedConversations(vm).at(2));
    EXPECT_EQ(vm.currentConversation()->id, loadedFirst.id);
    EXPECT_EQ(vm.userInput(), QStringLiteral("still typing"));
}

TEST(Conversations, DeletingTheOnlyOneLeavesNothingCurrentAndSavesAnEmptyList) {
    ViewModelHarness h;
    ChatViewModel& vm = h.start();
    vm.setUserInput(QStringLiteral("text"));

    vm.deleteConversation(*vm.currentConversation());
    // Deleting the last conversation does not open a new chat in its place, so code that reads the
    // current conversation must cope with there being none.
    EXPECT_TRUE(vm.conversations().isEmpty());
    EXPECT_FALSE(vm.currentConversation().has_value());
    EXPECT_EQ(vm.userInput(), QString());
    vm.waitForConversationWrites();
    EXPECT_EQ(test::readFile(h.conversationsPath), QByteArray("[]"));
}

// ---- renaming ----

TEST(Conversations, RenamingTakesTheTitleAsGivenAndSavesAtOnce) {
    ViewModelHarness h;
    ChatViewModel& vm = h.start();
    test::appendToCurrent(vm, {test::messageAt(Message::Role::user, QStringLiteral("older"), 1)});
    vm.createNewConversation();
    test::appendToCurrent(vm, {test::messageAt(Message::Role::user, QStringLiteral("newer"), 2)});
    const Conversation current = *vm.currentConversation();
    // Lets the save made by createNewConversation() finish before counting. The clock is never
    // advanced in this test, so the debounces started by appendToCurrent() cannot fire and add
    // writes of their own.
    h.settle();
    QSignalSpy writes(&vm, &ChatViewModel::conversationsSaveFinished);

    // Not in the list: nothing changes and nothing is written.
    vm.renameConversation(Conversation::make(QStringLiteral("stranger")), QStringLiteral("x"));
    h.settle();
    EXPECT_EQ(writes.count(), 0);

    vm.renameConversation(current, QStringLiteral("  Release notes "));
    // The spaces at both ends are kept: the title is not trimmed in the list, the current
    // conversation, the index or the file.
    EXPECT_EQ(test::listedConversations(vm).first().title, QStringLiteral("  Release notes "));
    EXPECT_EQ(vm.currentConversation()->title, QStringLiteral("  Release notes "));
    // A rename does not count as an update of the conversation, so its time stays the same.
    EXPECT_EQ(test::listedConversations(vm).first().updatedAt, current.updatedAt);
    EXPECT_EQ(h.indexer.indexed.last().title, QStringLiteral("  Release notes "));
    h.settle();
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(h.storedConversations()->first().title, QStringLiteral("  Release notes "));

    // The argument may be the list's own entry.
    vm.renameConversation(test::listedConversations(vm).at(1), QString());
    // An empty title is accepted as given. This conversation is not the current one, whose title
    // must stay untouched.
    EXPECT_EQ(test::listedConversations(vm).at(1).title, QString());
    EXPECT_EQ(vm.currentConversation()->title, QStringLiteral("  Release notes "));
}

TEST(Conversations, TheFirstUserMessageRetitlesAfterARenameWhenItIsEdited) {
    ViewModelHarness h;
    ChatViewModel& vm = h.start();
    const Message question = test::messageAt(Message::Role::user, QStringLiteral("first"), 1);
    test::appendToCurrent(vm,
                          {question, test::messageAt(Message::Role::assistant, QStringLiteral("answer"), 2)});
    vm.renameConversation(*vm.currentConversation(), QStringLiteral("Mine"));

    // 39 letters and one emoji are 40 characters but 41 UTF-16 units, because the emoji takes a
    // surrogate pair. The title comes back uncut, so its limit is not counted in QString's units;
    // a cut at 40 units would split the pair.
    const QString forty = QStringLiteral("a").repeated(39) + QStringLiteral(u"\U0001F680");
    vm.editUserMessage(question.id, forty);
    EXPECT_EQ(vm.currentConversation()->title, forty);
    // One character more makes 41, so the title becomes the first 40 followed by an ellipsis. The
    // message itself is a separate text and is not what is shortened here.
    vm.editUserMessage(question.id, forty + QStringLiteral("b"));
    EXPECT_EQ(vm.currentConversation()->title, forty + QStringLiteral(u"\u2026"));
    EXPECT_EQ(test::listedConversations(vm).first().title, forty + QStringLiteral(u"\u2026"));
    // The edit changes the message in place: the answer after it is still there.
    EXPECT_EQ(vm.currentConversation()->messages.size(), 2);
}

TEST(Conversations, EditingAnythingButAUserMessageChangesNothing) {
    ViewModelHarness h;
    ChatViewModel& vm = h.start();
    const Message answer = test::messageAt(Message::Role::assistant, QStringLiteral("answer"), 2);
    test::appendToCurrent(vm, {answer});
    // Lets the debounce of the set-up fire, so that a timer found at the end could only come from
    // the edits.
    h.clock.advance(ChatViewModel::kSyncDebounce);
    const Conversation before = *vm.currentConversation();

    vm.editUserMessage(answer.id, QStringLiteral("rewritten"));
    // An id that no message has must be passed over just like the assistant's message.
    vm.editUserMessage(QUuid::createUuid(), QStringLiteral("rewritten"));
    EXPECT_EQ(vm.currentConversation(), before);
    EXPECT_EQ(h.clock.pendingTimerCount(), 0);
}

// ---- duplicating ----

TEST(Conversations, ADuplicateIsALinearCopyWhoseLinksPointAtTheCopies) {
    ViewModelHarness h;
    h.writeConversationsFile(test::conversationsFixture(QStringLiteral("several.json")));
    ChatViewModel& vm = h.start();
    vm.setUserInput(QStringLiteral("composer"));
    for (const QString& title :
         {QStringLiteral(u"Grüße aus Zürich — 日本語 🚀"), QStringLiteral("Branching")}) {
        // Copied out in the same statement, so no pointer is kept into a list that may change or
        // go away. Both titles have to be in the fixture, since the result is used without a
        // check.
        const Conversation original = *findConversation(test::listedConversations(vm), title);

        // Counted afresh in each round, because the first round's copy is already in the list when
        // the second begins.
        const qsizetype before = vm.conversations().size();
        vm.duplicateConversation(original);
        // Its messages are still in the file: the copy comes once a worker has decoded them.
        ASSERT_TRUE(test::waitUntil([&] { return vm.conversations().size() == before + 1; }));
        const Conversation copy = test::listedConversations(vm).first();
        EXPECT_EQ(vm.currentConversation(), copy);
        EXPECT_EQ(copy.title, QStringLiteral("Copy of ") + original.title);
        EXPECT_NE(copy.id, original.id);
        EXPECT_TRUE(copy.threads.isEmpty());
        EXPECT_TRUE(copy.branches.isEmpty());
        EXPECT_FALSE(copy.activeThreadId.has_value());
        EXPECT_EQ(copy.viewMode, Conversation::ConversationViewMode::linear);
        EXPECT_EQ(copy.createdAt, h.clock.now());
        // The loops below use one index for both message lists, so the test must stop here if the
        // sizes differ.
        ASSERT_EQ(copy.messages.size(), original.messages.size());

        // Every id of the original goes into the set, so a copy that kept its old id, or a child
        // link that still points at an original, is found.
        QSet<QUuid> originalIds;
        for (const Message& m : original.messages) {
            originalIds.insert(m.id);
        }
        for (qsizetype i = 0; i < copy.messages.size(); ++i) {
            const Message& was = original.messages.at(i);
            const Message& is = copy.messages.at(i);
            EXPECT_FALSE(originalIds.contains(is.id));
            EXPECT_EQ(is.content, was.content);
            EXPECT_EQ(is.role, was.role);
            // Each message keeps its own time, while the conversation around it gets a new
            // creation time from the clock.
            EXPECT_EQ(is.timestamp, was.timestamp);
            EXPECT_FALSE(is.threadId.has_value());
            EXPECT_FALSE(is.branchId.has_value());
            // The same shape of parent and child links, now between the copies.
            EXPECT_EQ(is.parentMessageId.has_value(), was.parentMessageId.has_value());
            if (was.parentMessageId) {
                // Copies stand in the same order as the originals, so position links the two: if
                // the parent is at index 0 in the original, the copied link must hold the id of
                // the copy at index 0. The parent has to be in the conversation, or the index
                // would be past the end.
                const auto parentIndex =
                    std::find_if(original.messages.cbegin(), original.messages.cend(),
                                 [&](const Message& m) { return m.id == *was.parentMessageId; }) -
                    original.messages.cbegin();
                EXPECT_EQ(is.parentMessageId, copy.messages.at(parentIndex).id);
            }
            ASSERT_EQ(is.children.size(), was.children.size());
            // Children are checked by membership, not by position: each link must be a new id that
            // belongs to a message of the copy.
            for (const QUuid& child : is.children) {
                EXPECT_FALSE(originalIds.contains(child));
                EXPECT_TRUE(copy.containsMessage(child));
            }
        }
    }
    // Each copy became the current conversation, yet the composer still holds what was typed
    // before.
    EXPECT_EQ(vm.userInput(), QStringLiteral("composer"));
    EXPECT_EQ(*h.storedConversations(), test::keptConversations(vm));
    // The two stored conversations with messages and their two copies. The new chat and the
    // fixture's empty conversation are left out.
    EXPECT_EQ(h.storedConversations()->size(), 4);
}

TEST(Conversations, ADuplicatesLinksOutsideTheConversationAreCleared) {
    ViewModelHarness h;
    ChatViewModel& vm = h.start();
    Message orphan = test::messageAt(Message::Role::assistant, QStringLiteral("reply"), 1);
    // Fresh ids that match no message, so there is no copy these links could be pointed at.
    orphan.parentMessageId = QUuid::createUuid();
    orphan.children = {QUuid::createUuid()};
    test::appendToCurrent(vm, {orphan});

    // The messages are already in memory, so the copy is made and current when the call returns,
    // without the wait needed for stored ones.
    vm.duplicateConversation(*vm.currentConversation());
    const Message& copied = vm.currentConversation()->messages.first();
    EXPECT_FALSE(copied.parentMessageId.has_value());
    EXPECT_TRUE(copied.children.isEmpty());
}

// ---- threads and branches ----

TEST(Conversations, ThreadsAndBranchesAtAMessageSyncAndAtNoMessageDoNothing) {
    ViewModelHarness h;
    ChatViewModel& vm = h.start();
    const Message root = test::messageAt(Message::Role::user, QStringLiteral("root"), 1);
    Message reply = test::messageAt(Message::Role::assistant, QStringLiteral("reply"), 2);
    // This link puts the reply below the root, which is why a thread started at the root takes it
    // in further down.
    reply.parentMessageId = root.id;
    test::appendToCurrent(vm, {root, reply});
    // Fires the set-up's debounce, so the timer count after the two calls at unknown messages
    // starts from 0.
    h.clock.advance(ChatViewModel::kSyncDebounce);
    const Conversation before = *vm.currentConversation();

    vm.createThread(QUuid::createUuid(), QStringLiteral("nowhere"));
    vm.createBranch(QUuid::createUuid(), QStringLiteral("nowhere"));
    EXPECT_EQ(vm.currentConversation(), before);
    EXPECT_EQ(h.clock.pendingTimerCount(), 0);

    vm.createThread(root.id, QStringLiteral("Side"));
    const Conversation threaded = *vm.currentConversation();
    ASSERT_EQ(threaded.threads.size(), 1);
    EXPECT_EQ(threaded.activeThreadId, threaded.threads.first().id);
    EXPECT_EQ(threaded.messages.at(1).threadId, threaded.threads.first().id);
    // The list's entry has the thread at once. Only the write to the file waits for the debounce.
    EXPECT_EQ(test::listedConversations(vm).first(), threaded);

    vm.createBranch(reply.id, QStringLiteral("Alternative"));
    ASSERT_EQ(vm.currentConversation()->branches.size(), 1);
    EXPECT_EQ(vm.currentConversation()->branches.first().branchPointMessageId, reply.id);
    // A branch does not change which thread is active, so the one created above stays selected.
    EXPECT_EQ(vm.currentConversation()->activeThreadId, threaded.activeThreadId);
    // Neither change was saved explicitly. The debounce writes them, and the stored conversation
    // must then equal the current one with both its thread and its branch.
    h.clock.advance(ChatViewModel::kSyncDebounce);
    EXPECT_EQ(h.storedConversations()->first(), *vm.currentConversation());
}

} // namespace
} // namespace tolva
