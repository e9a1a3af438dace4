/*
 * Runs ConversationsFile against real files in a temporary home and checks what is on disk after
 * each load and save. A load has three outcomes: an error, success without a file, and success
 * with a list, which is why results are unwrapped twice. Files that can't be read are moved aside
 * before anything new takes their name, and if the move fails the save fails too. The tests
 * compare bytes, neighbouring files and the log, as each of these can show a loss the return value
 * does not.
 */
#include "core/conversation_coding.h"
#include "core/conversations_file.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/log_capture.h"
#include "support/temporary_home.h"

#include <QDir>
#include <QFile>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::LogCapture;
using test::readAll;

using testing::HasSubstr;
using testing::Not;

QByteArray conversationsFixture(const QString& name) {
    return readAll(test::fixturePath(QStringLiteral("conversations/")) + name);
}

// The names in the file's folder other than the file itself.
QStringList besideFiles(const QString& path) {
    // Folders are listed as well as files, so a leftover temporary file or a moved-aside copy next
    // to the conversations shows up here.
    const QFileInfo info(path);
    QStringList names = info.dir().entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    names.removeAll(info.fileName());
    return names;
}

TEST(ConversationsFile, MissingFileLoadsNothingAndIsNoFailure) {
    // Has to come before the ConversationsFile, whose default path is worked out from the home
    // folder.
    test::TemporaryHome home;
    ConversationsFile file;
    EXPECT_EQ(file.path(), home.file(QStringLiteral(".local/share/Tolva/conversations.json")));

    LogCapture log;
    const auto loaded = file.load();
    ASSERT_TRUE(loaded.has_value());
    // The outer value says that loading went well, the empty inner one that there was no file. A
    // first start thus differs from a damaged file, and nothing is logged.
    EXPECT_FALSE(loaded->has_value());
    EXPECT_EQ(log.text(), "");

    // An empty list is written as "[]" and does not remove the file.
    ASSERT_TRUE(file.saveDecoded({}).has_value());
    EXPECT_EQ(readAll(file.path()), "[]");
}

TEST(ConversationsFile, LoadAndSaveKeepTheFileByteForByte) {
    test::TemporaryHome home;
    const QByteArray stored = conversationsFixture(QStringLiteral("several.json"));
    // With an empty fixture the byte comparisons below would prove nothing.
    ASSERT_FALSE(stored.isEmpty());
    ConversationsFile file(home.write(QStringLiteral("data/conversations.json"), stored));

    const auto loaded = file.loadDecoded();
    ASSERT_TRUE(loaded.has_value() && loaded->has_value()) << loaded.error().description.toStdString();
    const QList<Conversation>& list = **loaded;
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].title, QStringLiteral(u"Grüße aus Zürich — 日本語 🚀"));
    EXPECT_EQ(list[0].viewMode, Conversation::ConversationViewMode::threaded);
    EXPECT_EQ(list[0].activeThreadId, list[0].threads[0].id);
    // The fraction has to survive both ways, or the saved bytes would differ from the stored ones.
    EXPECT_EQ(list[0].createdAt.referenceSeconds(), 787654321.123456);
    EXPECT_EQ(list[0].messages[2].toolCalls->at(1).name, QStringLiteral("run_command"));
    EXPECT_EQ(list[0].messages[3].role, Message::Role::tool);
    EXPECT_EQ(list[0].messages[3].toolCallId, QStringLiteral("call_01"));
    EXPECT_EQ(list[0].messages[3].parentMessageId, list[0].messages[2].id);
    EXPECT_EQ(list[0].threads[1].name, std::nullopt);
    EXPECT_EQ(list[1].messages[2].branchId, list[1].branches[0].id);
    EXPECT_TRUE(list[1].messages[2].isBranch);
    // A time before the reference point is negative: here 365 days and half a second earlier.
    EXPECT_EQ(list[2].createdAt.referenceSeconds(), -31536000.5);

    // Goes through decoding and encoding, so key order, number format and escaping must all match
    // the stored text.
    ASSERT_TRUE(file.saveDecoded(list).has_value());
    EXPECT_EQ(readAll(file.path()), stored);
    EXPECT_EQ(besideFiles(file.path()), QStringList());

    // Not decoded, the same conversations are copied as they are stored.
    const auto listed = file.load();
    ASSERT_TRUE(listed.has_value() && listed->has_value());
    ASSERT_TRUE(file.save(**listed).has_value());
    EXPECT_EQ(readAll(file.path()), stored);
}

// A save that gives way to a newer one partway is no failure to report: the
// file, and what the next save compares against, stay as they were.
TEST(ConversationsFile, ASaveThatGivesWayPartwayLeavesTheFileAsItWas) {
    test::TemporaryHome home;
    const QByteArray stored = conversationsFixture(QStringLiteral("several.json"));
    ConversationsFile file(home.write(QStringLiteral("data/conversations.json"), stored));
    const auto listed = file.load();
    ASSERT_TRUE(listed.has_value() && listed->has_value());
    QList<ListedConversation> renamed = **listed;
    renamed[1].setTitle(QStringLiteral("renamed"));

    LogCapture log;
    int asked = 0;
    // The save asks this repeatedly whether to give way. The first answer is 1 > 1, false, so work
    // begins; the second is 2 > 1, true, so it stops partway.
    const auto given = file.save(renamed, [&asked] { return ++asked > 1; });
    ASSERT_FALSE(given.has_value());
    // Sets giving way apart from a real failure, which would be logged.
    EXPECT_TRUE(given.error().gaveWay);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(readAll(file.path()), stored);
    EXPECT_EQ(besideFiles(file.path()), QStringList());
    EXPECT_EQ(log.text(), "");

    const auto unchanged = file.save(**listed);
    ASSERT_TRUE(unchanged.has_value());
    // Still held as they were read: nothing was written again.
    ASSERT_TRUE(unchanged->at(1).span.has_value());
    // The entry still points into the same file as after the load, so the abandoned save didn't
    // disturb the record of what is on disk.
    EXPECT_EQ(unchanged->at(1).span->file, (**listed)[1].stored()->file);
    ASSERT_TRUE(file.save(renamed, [] { return false; }).has_value());
    const auto reloaded = file.load();
    ASSERT_TRUE(reloaded.has_value() && reloaded->has_value());
    EXPECT_EQ((**reloaded)[1].title(), QStringLiteral("renamed"));
    // Only the title was set on the renamed entry, yet its messages must be written along with it.
    // The entry listed earlier must also still load, although the file has been replaced since.
    EXPECT_EQ((**reloaded)[1].load()->messages, (**listed)[1].load()->messages);
}

// A truncated write and a file from a build that stored fewer keys of a
// conversation.
TEST(ConversationsFile, UndecodableFileIsMovedAsideNeverOverwritten) {
    // The first input breaks off in the middle of the JSON, the second is valid JSON that doesn't
    // decode. Both must be treated alike.
    for (const QByteArray& unreadable :
         {conversationsFixture(QStringLiteral("several.json")).left(700),
          QByteArray(R"([{"id":"7E57C0DE-0000-4000-8000-000000000001","title":"x",)"
                     R"("messages":[],"createdAt":0,"threads":[],"branches":[],)"
                     R"("viewMode":"linear"}])")}) {
        // A new home for each input, so the count of moved-aside files starts from zero.
        test::TemporaryHome home;
        ConversationsFile file;
        home.write(QStringLiteral(".local/share/Tolva/conversations.json"), unreadable);
        const QList<Conversation> kept{Conversation::make(QStringLiteral("New Chat"))};

        LogCapture log;
        const auto loaded = file.load();
        ASSERT_FALSE(loaded.has_value());
        EXPECT_THAT(log.text(),
                    HasSubstr("critical com.tolva.app.persistence: Failed to load conversations: " +
                              loaded.error().description.toStdString()));
        // Checked before the save: the load has already moved the file, which leaves the name
        // free.
        EXPECT_THAT(log.text(), HasSubstr("Moved unreadable file"));
        ASSERT_TRUE(file.saveDecoded(kept).has_value());

        EXPECT_EQ(readAll(file.path()), encodeConversationsJson(kept));
        const QStringList beside = besideFiles(file.path());
        ASSERT_EQ(beside.size(), 1);
        EXPECT_THAT(beside[0].toStdString(), testing::StartsWith("conversations.json.unreadable-"));
        EXPECT_EQ(readAll(QFileInfo(file.path()).dir().filePath(beside[0])), unreadable);
    }
}

TEST(ConversationsFile, SaveWithNoLoadBeforeItStillSetsAnUnreadableFileAside) {
    test::TemporaryHome home;
    const QString path = home.write(QStringLiteral("conversations.json"), "{\"not\":\"a list\"}");
    ConversationsFile file(path);

    // The save looks at the existing file by itself. This one is valid JSON but an object, not a
    // list, so it counts as unreadable and is kept.
    ASSERT_TRUE(file.saveDecoded({}).has_value());
    EXPECT_EQ(readAll(path), "[]");
    EXPECT_EQ(besideFiles(path).size(), 1);
}

TEST(ConversationsFile, SaveRefusesToReplaceAnUnreadableFileThatCouldNotBeMoved) {
    test::TemporaryHome home;
    // One name short of the file system's limit: the file itself fits, its
    // moved-aside name does not, so the rename fails even for root.
    const QString path = home.write(QString(240, u'c') + QStringLiteral(".json"), "not json");
    // The name has 245 characters; ".unreadable-" alone adds 12 and makes 257, over the usual
    // limit of 255.
    ConversationsFile file(path);

    LogCapture log;
    EXPECT_FALSE(file.load().has_value());
    // The file could not be kept under another name, so the save gives up rather than destroy the
    // only copy.
    const auto saved = file.saveDecoded({});
    EXPECT_FALSE(saved.has_value());
    EXPECT_EQ(readAll(path), "not json");
    EXPECT_THAT(log.text(), HasSubstr("Failed to save conversations: "));
    EXPECT_THAT(log.text(), Not(HasSubstr("Moved unreadable file")));

    // Once the user has taken the file away, saving works again.
    ASSERT_TRUE(QFile::remove(path));
    // The same object saves again, so the refusal depends on the file being there and is not
    // remembered for good.
    EXPECT_TRUE(file.saveDecoded({}).has_value());
    EXPECT_EQ(readAll(path), "[]");
}

} // namespace
} // namespace tolva
