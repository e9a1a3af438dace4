/*
 * Runs a ChatViewModel inside a harness that supplies its clock, its indexer and its conversations
 * file, and checks what reaches that file, when and how often. The usual path is to start the view
 * model, change its list or current conversation, move the harness clock or let the event loop
 * run, then decode the file and compare it with the list in memory. Spies that count saves are
 * attached after settle(), so that the launch's own save is not counted. Later tests hold the
 * launch's load open, or destroy the view model early, to check that stored and new conversations
 * both survive.
 */
#include "chat_view_model_harness.h"
#include "engine/chat_view_model.h"
#include "engine/conversation_list.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::LogCapture;
using test::ViewModelHarness;
using testing::HasSubstr;
using namespace std::chrono_literals;

// Gives the expected values for tests that write the same fixture to disk. A fixture that does not
// decode gives an empty list instead of failing here, so callers that use first() or compare
// against it depend on it having entries.
QList<Conversation> fixtureConversations() {
    auto decoded = decodeConversationsJson(test::conversationsFixture(QStringLiteral("several.json")));
    return decoded ? *decoded : QList<Conversation>();
}

// The names beside the conversations file.
QStringList besideFiles(const QString& path) {
    // QDir::Files without QDir::Hidden passes over folders and hidden files, so an empty result
    // speaks only for visible files. The conversations file's own name is taken out, which leaves
    // copies set aside or anything a save left behind.
    const QFileInfo info(path);
    QStringList names = info.dir().entryList(QDir::Files, QDir::Name);
    names.removeAll(info.fileName());
    return names;
}

// ---- start-up ----

// The new chat is listed first but, with no message yet, not stored; nor is the
// empty chat the fixture holds, which an older version left there.
TEST(ConversationSaving, StartPutsANewChatInFrontOfTheStoredConversationsAndSavesThoseWithMessages) {
    ViewModelHarness h;
    const QList<Conversation> stored = fixtureConversations();
    ASSERT_EQ(stored.size(), 3);
    h.writeConversationsFile(test::conversationsFixture(QStringLiteral("several.json")));

    ChatViewModel& vm = h.start();
    // The three stored conversations plus the launch's new chat make 4.
    ASSERT_EQ(vm.conversations().size(), 4);
    EXPECT_EQ(test::listedConversations(vm).first().title, QStringLiteral("New Chat"));
    EXPECT_EQ(vm.currentConversation(), test::listedConversations(vm).first());
    // mid(1) skips the new chat. The stored conversations keep their order, and the empty one
    // among them is still listed even though the save leaves it out.
    EXPECT_EQ(test::listedConversations(vm).mid(1), stored);

    const auto saved = h.storedConversations();
    ASSERT_TRUE(saved.has_value()) << saved.error().description().toStdString();
    // Four are listed and two are saved: the new chat and the fixture's third conversation have no
    // messages. The list in memory and the file therefore differ on purpose.
    EXPECT_EQ(*saved, stored.mid(0, 2));
    EXPECT_EQ(*saved, test::keptConversations(vm));
    EXPECT_TRUE(besideFiles(h.conversationsPath).isEmpty());
}

TEST(ConversationSaving, NoFileAtStartIsQuietAndGivesOnlyTheNewChat) {
    ViewModelHarness h;
    // The capture has to exist before start(), because the load whose messages it looks for
    // happens in there.
    LogCapture log;
    ChatViewModel& vm = h.start();
    EXPECT_EQ(vm.conversations().size(), 1);
    vm.waitForConversationWrites();
    // A list with nothing worth storing is written as an empty array, so the file exists after the
    // first launch.
    EXPECT_EQ(test::readFile(h.conversationsPath), QByteArray("[]"));
    EXPECT_EQ(log.text("com.tolva.app.persistence"), "");
}

TEST(ConversationSaving, AnUnreadableFileIsMovedAsideBeforeTheFirstSaveNeverSavedOver) {
    ViewModelHarness h;
    const QByteArray unreadable = test::conversationsFixture(QStringLiteral("not-an-array.json"));
    // With empty bytes the comparison at the end would show nothing about the old content being
    // kept.
    ASSERT_FALSE(unreadable.isEmpty());
    h.writeConversationsFile(unreadable);
    LogCapture log;

    ChatViewModel& vm = h.start();
    EXPECT_THAT(log.text("com.tolva.app.persistence"), HasSubstr("Failed to load conversations: "));
    EXPECT_EQ(vm.conversations().size(), 1);
    // The launch's save wrote a new file, the unreadable one being aside.
    vm.waitForConversationWrites();
    EXPECT_EQ(test::readFile(h.conversationsPath), QByteArray("[]"));

    const QStringList aside = besideFiles(h.conversationsPath);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_THAT(aside.first().toStdString(), testing::StartsWith("conversations.json.unreadable-"));
    // The bytes are compared, not decoded conversations, since this content cannot be decoded: the
    // file must be moved as it was, not written anew.
    EXPECT_EQ(test::readFile(QFileInfo(h.conversationsPath).dir().filePath(aside.first())), unreadable);
}

TEST(ConversationSaving, WrittenAndReloadedConversationsAreEqualToTheMicrosecond) {
    ViewModelHarness h;
    ChatViewModel& vm = h.start();
    QList<Conversation> list = fixtureConversations();
    Conversation precise =
        Conversation::make(QStringLiteral("Precise"), Date::fromReferenceSeconds(787654321.000123));
    // Doubles of this size lie about 0.00000012 apart, so the microseconds fit, but only if the
    // file carries enough digits. The default six significant digits of many formatters would
    // already lose whole seconds.
    precise.messages.append(test::messageAt(Message::Role::user, QStringLiteral("t"), 787654321.0004567));
    // 0.1 + 0.2 is 0.30000000000000004 as a double and needs 17 significant digits to come back. A
    // shorter form would read back as 0.3, which is a different value.
    precise.messages.append(test::messageAt(Message::Role::assistant, QStringLiteral("u"), 0.1 + 0.2));
    list.prepend(precise);
    vm.setConversations(list);
    vm.saveConversations();
    vm.waitForConversationWrites();

    const auto relaunched = h.relaunch();
    EXPECT_EQ(test::listedConversations(*relaunched).mid(1), test::keptConversations(vm));
    // Index 0 is the relaunched view model's own new chat, so the prepended conversation sits at
    // 1. EXPECT_EQ on doubles has no tolerance, which makes this a check of the exact value.
    EXPECT_EQ(test::listedConversations(*relaunched).at(1).messages.at(0).timestamp.referenceSeconds(),
              787654321.0004567);
    EXPECT_EQ(test::listedConversations(*relaunched).at(1).messages.at(1).timestamp.referenceSeconds(),
              0.1 + 0.2);
}

TEST(ConversationSaving, LoadingReplacesTheListWholesaleAndLeavesTheCurrentConversation) {
    ViewModelHarness h;
    h.writeConversationsFile(test::conversationsFixture(QStringLiteral("several.json")));
    ChatViewModel& vm = h.start();
    const Conversation current = *vm.currentConversation();
    // The launch's save must have landed before the file is replaced by hand, or it could
    // overwrite the replacement and the load would read the wrong list.
    vm.waitForConversationWrites();
    // This conversation has no message and is still listed after the load: empty chats are left
    // out when saving, not when loading.
    const QList<Conversation> other{Conversation::make(QStringLiteral("Only one"))};
    h.writeConversationsFile(encodeConversationsJson(other));

    vm.loadConversations();
    EXPECT_EQ(test::listedConversations(vm), other);
    // The current conversation is no longer in the list at this point. Loading does not choose
    // another one in its place.
    EXPECT_EQ(vm.currentConversation(), current);
}

// ---- the debounced sync ----

TEST(ConversationSaving, TwoSyncsAThirdOfASecondApartMakeExactlyOneWriteHalfASecondAfterTheSecond) {
    ViewModelHarness h;
    ChatViewModel& vm = h.start();
    h.settle();
    // The launch may index conversations too, so the check below counts from this baseline.
    const qsizetype indexedAtStart = h.indexer.indexed.size();
    QSignalSpy writes(&vm, &ChatViewModel::conversationsSaveFinished);

    test::appendToCurrent(vm, {test::messageAt(Message::Role::user, QStringLiteral("one"), 1)});
    // Timeline: first sync at 0 ms, second at 300 ms. The first would have fired at 500 ms; the
    // second restarts the half second, which moves the write to 800 ms. The checks stand at 700 ms
    // and 800 ms.
    h.clock.advance(300ms);
    test::appendToCurrent(vm, {test::messageAt(Message::Role::assistant, QStringLiteral("two"), 2)});

    // 0.7 s after the first sync: its task was replaced and did nothing.
    h.clock.advance(400ms);
    h.settle();
    EXPECT_EQ(writes.count(), 0);
    EXPECT_TRUE(h.storedConversations()->isEmpty());

    h.clock.advance(100ms); // 0.5 s after the second sync
    h.settle();
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(writes.first().first().toBool(), true);
    EXPECT_EQ(h.storedConversations()->first().messages.size(), 2);
    // Indexing follows the debounce as well: two syncs add one entry, and it holds both messages.
    ASSERT_EQ(h.indexer.indexed.size(), indexedAtStart + 1);
    EXPECT_EQ(h.indexer.indexed.last().messages.size(), 2);

    h.clock.advance(5s);
    h.settle();
    EXPECT_EQ(writes.count(), 1);
}

TEST(ConversationSaving, ASyncOfNothingOrOfAConversationNotInTheListSchedulesNothing) {
    ViewModelHarness h;
    ChatViewModel& vm = h.start();
    // Setting a current conversation does not add it to the list, and the size check at the end
    // shows that syncing does not either.
    vm.setCurrentConversation(Conversation::make(QStringLiteral("not listed")));
    vm.syncConversation();
    EXPECT_EQ(h.clock.pendingTimerCount(), 0);
    vm.setCurrentConversation(std::nullopt);
    vm.syncConversation();
    EXPECT_EQ(h.clock.pendingTimerCount(), 0);
    EXPECT_EQ(vm.conversations().size(), 1);
}

TEST(ConversationSaving, AnImmediateSaveWithinTheDebounceWritesTheSyncedChangeAndCancelsTheDebounce) {
    ViewModelHarness h;
    ChatViewModel& vm = h.start();
    h.settle();
    QSignalSpy writes(&vm, &ChatViewModel::conversationsSaveFinished);
    test::appendToCurrent(vm, {test::messageAt(Message::Role::user, QStringLiteral("synced"), 1)});
    // 300 ms of the debounce remain when the rename saves.
    h.clock.advance(200ms);

    vm.renameConversation(*vm.currentConversation(), QStringLiteral("Renamed"));
    // Read after the rename, which indexes the conversation itself. Growth beyond this count could
    // then come only from a debounce that was not cancelled.
    const qsizetype indexedAfterRename = h.indexer.indexed.size();
    h.settle();
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(h.storedConversations()->first().messages.size(), 1);
    EXPECT_EQ(h.storedConversations()->first().title, QStringLiteral("Renamed"));

    h.clock.advance(1s);
    h.settle();
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(h.indexer.indexed.size(), indexedAfterRename);
}

TEST(ConversationSaving, TheDebounceIndexesTheConversationCurrentWhenItFires) {
    ViewModelHarness h;
    h.writeConversationsFile(test::conversationsFixture(QStringLiteral("several.json")));
    ChatViewModel& vm = h.start();
    test::appendToCurrent(vm, {test::messageAt(Message::Role::user, QStringLiteral("edit"), 1)});
    // The list is the new chat at 0 followed by the stored ones, so this is the second stored
    // conversation and not the one just edited.
    const Conversation other = test::listedConversations(vm).at(2);

    // Stored and not opened yet: on screen once a worker has decoded it.
    ASSERT_TRUE(test::openListed(vm, 2));
    h.clock.advance(ChatViewModel::kSyncDebounce);
    // The two effects of one debounce part here: the file receives the edited new chat, while the
    // index receives the conversation now on screen.
    EXPECT_EQ(h.storedConversations()->first().messages.size(), 1);
    EXPECT_EQ(h.indexer.indexed.last().id, other.id);
}

TEST(ConversationSaving, TheEndOfARunWritesOnlyAPendingChange) {
    ViewModelHarness h;
    ChatViewModel& vm = h.start();
    h.settle();
    QSignalSpy writes(&vm, &ChatViewModel::conversationsSaveFinished);

    // Nothing has changed since the launch's save settled, so the flush has nothing to hand over.
    vm.flushPendingConversationSave();
    h.settle();
    EXPECT_EQ(writes.count(), 0);

    test::appendToCurrent(vm, {test::messageAt(Message::Role::assistant, QStringLiteral("done"), 1)});
    // The clock stands still, so this write comes from the flush and not from the debounce. The
    // timer count below shows that the flush also removed the waiting timer.
    vm.flushPendingConversationSave();
    h.settle();
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(h.storedConversations()->first().messages.size(), 1);
    EXPECT_EQ(h.clock.pendingTimerCount(), 0);
}

// As a send does: the synced change is saved at once, and neither the end of the
// run nor the debounce still running hands over the same list again.
TEST(ConversationSaving, ASaveTakesTheSyncedChangeSoNothingLaterWritesItAgain) {
    ViewModelHarness h;
    ChatViewModel& vm = h.start();
    h.settle();
    QSignalSpy writes(&vm, &ChatViewModel::conversationsSaveFinished);

    test::appendToCurrent(vm, {test::messageAt(Message::Role::user, QStringLiteral("sent"), 1)});
    vm.saveConversations();
    h.settle();
    ASSERT_EQ(writes.count(), 1);
    EXPECT_EQ(h.storedConversations()->first().messages.size(), 1);

    vm.flushPendingConversationSave();
    h.clock.advance(ChatViewModel::kSyncDebounce);
    h.settle();
    EXPECT_EQ(writes.count(), 1);

    // A change after the save is still the debounce's to write.
    test::appendToCurrent(vm, {test::messageAt(Message::Role::assistant, QStringLiteral("answer"), 2)});
    h.clock.advance(ChatViewModel::kSyncDebounce);
    h.settle();
    EXPECT_EQ(writes.count(), 2);
    EXPECT_EQ(h.storedConversations()->first().messages.size(), 2);
}

TEST(ConversationSaving, AChangeStillInItsDebounceIsWrittenWhenTheViewModelGoes) {
    ViewModelHarness h;
    ChatViewModel& vm = h.start();
    test::appendToCurrent(vm, {test::messageAt(Message::Role::user, QStringLiteral("last words"), 1)});

    // The clock was not advanced, so the debounce cannot have fired and the message can only be
    // written as the view model is destroyed. From here on vm refers to a destroyed object.
    h.viewModel.reset();
    const auto saved = decodeConversationsJson(test::readFile(h.conversationsPath));
    ASSERT_TRUE(saved.has_value());
    ASSERT_EQ(saved->first().messages.size(), 1);
    EXPECT_EQ(saved->first().messages.first().content, QStringLiteral("last words"));
}

// ---- the launch's load, read on the writer's worker ----

// Whatever saves before the stored conversations are taken in, by the event
// loop as at a launch, writes them too, behind what this launch made.
TEST(ConversationSaving, SavesWhileTheStoredConversationsAreReadKeepThemBehindTheNewOnes) {
    ViewModelHarness h;
    const QList<Conversation> stored = fixtureConversations();
    h.writeConversationsFile(test::conversationsFixture(QStringLiteral("several.json")));
    ChatViewModel& vm = h.startLoading();
    ASSERT_FALSE(vm.conversationsLoaded());
    QSignalSpy loadedSignal(&vm, &ChatViewModel::conversationsLoadFinished);

    test::appendToCurrent(vm, {test::messageAt(Message::Role::user, QStringLiteral("early"), 1)});
    const Conversation early = *vm.currentConversation();
    vm.saveConversations();
    // The current chat holds a message by now. This adds a second, empty one in front of it, which
    // must stay out of the file.
    vm.createNewConversation();
    ASSERT_EQ(vm.conversations().size(), 2);

    // Every write holds the stored conversations, the first one included.
    QList<qsizetype> written;
    // Connected before the event loop runs, so no finished save is missed. Reading the file inside
    // the handler records what that write left on disk; -1 marks content that did not decode.
    QObject::connect(&vm, &ChatViewModel::conversationsSaveFinished, &vm, [&] {
        const auto saved = decodeConversationsJson(test::readFile(h.conversationsPath));
        written.append(saved ? saved->size() : -1);
    });
    ASSERT_TRUE(test::waitUntil([&] { return vm.conversationsLoaded() && !written.isEmpty(); }));
    // One write with 3 conversations: the early one and the two stored ones that have messages. An
    // entry of 1 would mean a save had dropped the stored conversations.
    EXPECT_EQ(written, QList<qsizetype>{3});
    EXPECT_EQ(loadedSignal.count(), 1);
    EXPECT_EQ(test::listedConversations(vm).mid(1), QList{early} + stored);
    EXPECT_EQ(*h.storedConversations(), QList{early} + stored.mid(0, 2));
}

TEST(ConversationSaving, AViewModelGoneBeforeItsLoadWasTakenInWritesTheStoredConversationsWithItsOwn) {
    ViewModelHarness h;
    const QList<Conversation> stored = fixtureConversations();
    h.writeConversationsFile(test::conversationsFixture(QStringLiteral("several.json")));
    ChatViewModel& vm = h.startLoading();
    test::appendToCurrent(vm, {test::messageAt(Message::Role::user, QStringLiteral("last words"), 1)});
    const Conversation last = *vm.currentConversation();

    // The event loop has not run since startLoading(), so the loaded list was never taken in. The
    // last write has to join it with the new message itself.
    h.viewModel.reset();
    const auto saved = decodeConversationsJson(test::readFile(h.conversationsPath));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, QList{last} + stored.mid(0, 2));
}

// The launch's new chat takes up the last launch's unsent text once the stored
// conversations show that chat did not get its message, unless the user typed first.
TEST(ConversationSaving, TheUnsentDraftWaitsForTheLoadAndGivesWayToTextTypedMeanwhile) {
    for (const bool typedFirst : {false, true}) {
        SCOPED_TRACE(typedFirst ? "typed first" : "nothing typed");
        ViewModelHarness h;
        h.writeConversationsFile(test::conversationsFixture(QStringLiteral("several.json")));
        {
            ChatViewModel& before = h.start();
            before.setUserInput(QStringLiteral("left unsent"));
            // The first view model must be gone, with its text unsent, before the next one starts
            // on the same settings and file.
            h.viewModel.reset();
        }
        ChatViewModel& vm = h.startLoading();
        if (typedFirst) {
            vm.setUserInput(QStringLiteral("typed now"));
        }
        // Until the load is taken in, the composer shows only what was typed in this launch, so
        // the old text must not appear yet.
        EXPECT_EQ(vm.userInput(), typedFirst ? QStringLiteral("typed now") : QString());
        ASSERT_TRUE(test::waitUntil([&] { return vm.conversationsLoaded(); }));
        EXPECT_EQ(vm.userInput(), typedFirst ? QStringLiteral("typed now") : QStringLiteral("left unsent"));
    }
}

TEST(ConversationSaving, RapidSavesLeaveTheNewestListInTheFile) {
    ViewModelHarness h;
    ChatViewModel& vm = h.start();
    QList<Conversation> list = fixtureConversations();
    // No wait between the saves, so they pile up behind the writer. The test does not fix how many
    // writes result, only that the last list, with i at 39, is the one left in the file.
    for (int i = 0; i < 40; ++i) {
        list.first().title = QStringLiteral("version %1").arg(i);
        vm.setConversations(list);
        vm.saveConversations();
    }
    EXPECT_EQ(*h.storedConversations(), test::keptConversations(vm));
    EXPECT_EQ(h.storedConversations()->first().title, QStringLiteral("version 39"));
}

} // namespace
} // namespace tolva
