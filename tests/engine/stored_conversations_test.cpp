// The chat's conversations held as their stored bytes: the start lists them
// without decoding any, opening one decodes it on a worker, one nobody works
// with is let go again once it is saved, and a save copies what did not change.
#include "chat_view_model_harness.h"
#include "core/conversation_tool_calls.h"
#include "engine/chat_view_model.h"
#include "engine/conversation_list.h"
#include "engine/conversations_file_writer.h"
#include "os/freed_memory.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"

#include <QDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tolva {
namespace {

using test::ViewModelHarness;
using namespace std::chrono_literals;

QList<Conversation> fixtureConversations(const QString& name) {
    auto decoded = decodeConversationsJson(test::conversationsFixture(name));
    EXPECT_TRUE(decoded.has_value());
    QList<Conversation> list = decoded ? *decoded : QList<Conversation>();
    for (Conversation& conversation : list) {
        ConversationToolCalls::repairStored(conversation.messages);
    }
    return list;
}

bool decodedAt(const ChatViewModel& vm, qsizetype index) {
    return vm.conversations().at(index).isDecoded();
}

// How many files this process holds open at `path` that an atomic save has
// replaced since: the kernel names them "<path> (deleted)".
int replacedFilesHeldAt(const QString& path) {
    const QByteArray replaced = path.toUtf8() + " (deleted)";
    int held = 0;
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString& name :
         descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096];
        const ssize_t length =
            ::readlink(descriptors.filePath(name).toLocal8Bit().constData(), target, sizeof target);
        held += length > 0 && QByteArrayView(target, length) == replaced ? 1 : 0;
    }
    return held;
}

TEST(StoredConversations, TheStartListsThemWithoutDecodingAnyAndSavesThemAsTheyAre) {
    ViewModelHarness h;
    const QByteArray file = test::conversationsFixture(QStringLiteral("several-sorted-keys.json"));
    h.writeConversationsFile(file);
    const QList<Conversation> stored = fixtureConversations(QStringLiteral("several-sorted-keys.json"));

    ChatViewModel& vm = h.start();
    ASSERT_EQ(vm.conversations().size(), 4);
    EXPECT_TRUE(decodedAt(vm, 0));
    for (qsizetype i = 1; i < 4; ++i) {
        const ListedConversation& listed = vm.conversations().at(i);
        EXPECT_FALSE(listed.isDecoded());
        EXPECT_EQ(listed.title(), stored.at(i - 1).title);
        EXPECT_EQ(listed.createdAt(), stored.at(i - 1).createdAt);
        EXPECT_EQ(listed.messageCount(), stored.at(i - 1).messages.size());
    }
    // The launch's save copied the stored bytes of those with messages, the
    // sorted keys as they were; the empty chat last in the file went.
    h.settle();
    const QByteArray saved = test::readFile(h.conversationsPath);
    ASSERT_TRUE(saved.endsWith(']'));
    EXPECT_TRUE(file.startsWith(saved.chopped(1))) << saved.toStdString();
    EXPECT_EQ(*h.storedConversations(), stored.mid(0, 2));
    EXPECT_EQ(test::listedConversations(vm).mid(1), stored);
    EXPECT_FALSE(decodedAt(vm, 1));
}

TEST(StoredConversations, OpeningDecodesOnAWorkerAndOneLeftIsLetGoOnceItIsSaved) {
    ViewModelHarness h;
    h.writeConversationsFile(test::conversationsFixture(QStringLiteral("several.json")));
    const QList<Conversation> stored = fixtureConversations(QStringLiteral("several.json"));
    ChatViewModel& vm = h.start();
    h.settle();

    vm.selectConversation(vm.conversations().at(2).conversation());
    // Nothing decoded on the spot: the selection follows from the worker.
    EXPECT_NE(vm.currentConversation()->id, stored.at(1).id);
    ASSERT_TRUE(test::waitUntil([&] { return vm.currentConversation()->id == stored.at(1).id; }));
    EXPECT_EQ(*vm.currentConversation(), stored.at(1));
    EXPECT_TRUE(decodedAt(vm, 2));

    // Left unchanged, it goes back to its stored bytes at once.
    vm.selectConversation(vm.conversations().at(0).conversation());
    EXPECT_FALSE(decodedAt(vm, 2));

    // Changed, it stays decoded until the change is saved.
    ASSERT_TRUE(test::openListed(vm, 2));
    test::appendToCurrent(vm, {test::messageAt(Message::Role::user, QStringLiteral("one more"), 9)});
    vm.selectConversation(vm.conversations().at(0).conversation());
    EXPECT_TRUE(decodedAt(vm, 2));
    h.clock.advance(ChatViewModel::kSyncDebounce);
    h.settle();
    EXPECT_FALSE(decodedAt(vm, 2));
    const auto reloaded = test::listedConversation(vm, stored.at(1).id);
    ASSERT_TRUE(reloaded.has_value());
    EXPECT_EQ(reloaded->messages.last().content, QStringLiteral("one more"));
    EXPECT_EQ(*h.storedConversations(), test::keptConversations(vm));
}

// The allocator keeps what a left conversation freed unless asked to give it
// back; each open and leave would then leave the process bigger.
TEST(StoredConversations, LeavingAnOpenedConversationGivesTheHeapBack) {
    ViewModelHarness h;
    h.writeConversationsFile(test::conversationsFixture(QStringLiteral("several.json")));
    ChatViewModel& vm = h.start();
    h.settle();
    ASSERT_TRUE(test::openListed(vm, 2));
    const int before = FreedMemory::shared().givenBack();
    vm.selectConversation(vm.conversations().at(0).conversation());
    EXPECT_TRUE(test::waitUntil([&] { return FreedMemory::shared().givenBack() > before; }));
}

TEST(StoredConversations, OnlyTheNewestOfOverlappingSelectionsOpens) {
    ViewModelHarness h;
    h.writeConversationsFile(test::conversationsFixture(QStringLiteral("several.json")));
    ChatViewModel& vm = h.start();
    const Conversation fresh = *vm.currentConversation();
    vm.setUserInput(QStringLiteral("typed here"));

    vm.selectConversation(vm.conversations().at(1).conversation());
    vm.selectConversation(vm.conversations().at(3).conversation());
    const QUuid last = vm.conversations().at(3).id();
    ASSERT_TRUE(test::waitUntil([&] { return vm.currentConversation()->id == last; }));
    // The composer's text went to the draft of the one left, once.
    EXPECT_EQ(vm.loadDraft(fresh.id), QStringLiteral("typed here"));

    // A selection of a decoded one, made while another is decoded, stands.
    vm.selectConversation(vm.conversations().at(2).conversation());
    vm.selectConversation(fresh);
    h.settle();
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(vm.currentConversation()->id, fresh.id);
}

TEST(StoredConversations, ARenamedOneKeepsItsMessagesUndecodedInTheFile) {
    ViewModelHarness h;
    h.writeConversationsFile(test::conversationsFixture(QStringLiteral("several.json")));
    const QList<Conversation> stored = fixtureConversations(QStringLiteral("several.json"));
    ChatViewModel& vm = h.start();

    vm.renameConversation(vm.conversations().at(2).conversation(), QStringLiteral("Renamed"));
    EXPECT_EQ(vm.conversations().at(2).title(), QStringLiteral("Renamed"));
    EXPECT_FALSE(decodedAt(vm, 2));
    const auto saved = h.storedConversations();
    ASSERT_TRUE(saved.has_value());
    Conversation expected = stored.at(1);
    expected.title = QStringLiteral("Renamed");
    ASSERT_FALSE(expected.messages.isEmpty());
    EXPECT_EQ(saved->at(1), expected);
    // The search index hears of it whole.
    ASSERT_TRUE(test::waitUntil(
        [&] { return !h.indexer.indexed.isEmpty() && h.indexer.indexed.last().id == expected.id; }));
    EXPECT_EQ(h.indexer.indexed.last(), expected);
}

// Left out of the file for having no message, a conversation keeps nothing of
// the file it was read from open: neither the empty chat an older file held nor
// one emptied since.
TEST(StoredConversations, OneLeftOutOfTheFileHoldsNoReplacedFileOpen) {
    ViewModelHarness h;
    h.writeConversationsFile(test::conversationsFixture(QStringLiteral("several.json")));
    ChatViewModel& vm = h.start();
    ASSERT_EQ(vm.conversations().at(3).messageCount(), 0);
    h.settle();
    EXPECT_EQ(replacedFilesHeldAt(h.conversationsPath), 0);
    EXPECT_TRUE(test::listedConversation(vm, vm.conversations().at(3).id()).has_value());

    ASSERT_TRUE(test::openListed(vm, 2));
    Conversation emptied = *vm.currentConversation();
    emptied.messages.clear();
    vm.setCurrentConversation(emptied);
    vm.syncConversation();
    h.clock.advance(ChatViewModel::kSyncDebounce);
    h.settle();
    EXPECT_EQ(h.storedConversations()->size(), 1);
    EXPECT_EQ(replacedFilesHeldAt(h.conversationsPath), 0);
    EXPECT_EQ(test::listedConversation(vm, emptied.id), emptied);
}

// The last reference to a replaced file closes it, and the kernel then frees its
// pages and blocks, which for a long history holds the thread that does it for
// tens of milliseconds: the list taking in the new places must not be the one.
TEST(StoredConversations, AFileASaveReplacedIsClosedOnTheWriterAfterTheListTookInTheNewPlaces) {
    test::TemporaryHome home;
    const QString path = home.file(QStringLiteral("data/conversations.json"));
    test::writeFile(path, test::conversationsFixture(QStringLiteral("several.json")));
    ConversationsFileWriter writer(path);
    ConversationList list;
    auto loaded = writer.load();
    ASSERT_TRUE(loaded && *loaded);
    list.assign(std::move(**loaded));
    int heldOnceTakenIn = -1;
    QObject::connect(&writer, &ConversationsFileWriter::conversationsWritten,
                     [&](const QList<WrittenConversation>& written) {
                         list.adoptWritten(written);
                         list.releaseDecoded({});
                         heldOnceTakenIn = replacedFilesHeldAt(path);
                     });

    ASSERT_TRUE(list.update(0, [](Conversation& conversation) {
        conversation.messages.append(test::messageAt(Message::Role::user, QStringLiteral("one more"), 9));
        return true;
    }));
    writer.save(list.snapshot());
    writer.waitForWrites();
    QCoreApplication::processEvents();
    EXPECT_EQ(heldOnceTakenIn, 1);
    writer.waitForWrites();
    EXPECT_EQ(replacedFilesHeldAt(path), 0);
    EXPECT_EQ(list.at(0).load()->messages.last().content, QStringLiteral("one more"));
}

TEST(StoredConversations, OneWhoseMessagesDoNotDecodeIsListedNotOpenedAndKeptAsItIs) {
    ViewModelHarness h;
    const QByteArray file = test::conversationsFixture(QStringLiteral("missing-is-branch.json"));
    h.writeConversationsFile(file);
    ChatViewModel& vm = h.start();
    ASSERT_EQ(vm.conversations().size(), 2);
    const QUuid fresh = vm.currentConversation()->id;

    test::LogCapture log;
    vm.selectConversation(vm.conversations().at(1).conversation());
    ASSERT_TRUE(test::waitUntil([&] { return !log.text("com.tolva.app.persistence").empty(); }));
    EXPECT_THAT(log.text("com.tolva.app.persistence"),
                testing::HasSubstr("Failed to load conversations: conversation "
                                   "6B1E2C4A-0F3D-4E5B-9A7C-1D2E3F405162: messages[0].isBranch"));
    EXPECT_EQ(vm.currentConversation()->id, fresh);

    // Nothing of it is lost: the next save copies it as it was read.
    test::appendToCurrent(vm, {test::messageAt(Message::Role::user, QStringLiteral("hello"), 1)});
    vm.saveConversations();
    h.settle();
    const QByteArray saved = test::readFile(h.conversationsPath);
    EXPECT_TRUE(saved.endsWith(file.mid(1))) << saved.toStdString();
}

} // namespace
} // namespace tolva
