/*
 * Checks the activity log in memory and its copy in the project's file: the order and the limit of
 * 200, switching between projects, and starting over from a file that cannot be decoded. Saving
 * happens apart from append, so the tests call waitForSaves before they read a file that an append
 * has changed.
 */
#include "brain/activity_store.h"
#include "support/files.h"
#include "support/qt_printers.h"
#include "support/temporary_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace tolva {
namespace {

// Varies the optional parts by number: an odd n has a conversation and metadata, an even n
// neither, and a multiple of 3 gets false for its flag. The fraction of a second shows whether the
// file keeps the time exactly. Ids are new at each call, so an entry to be compared later must be
// kept, not made again.
ActivityEntry entry(int n) {
    return ActivityEntry{
        QUuid::createUuid(),
        Date::fromReferenceSeconds(787654321.000125 + n),
        QStringLiteral("tool_%1").arg(n),
        QStringLiteral("summary %1").arg(n),
        n % 3 != 0,
        n % 2 ? std::optional(QUuid::createUuid()) : std::nullopt,
        n % 2 ? std::optional(ActivityEntry::Metadata{QStringLiteral("src/a.cpp"), std::nullopt})
              : std::nullopt};
}

using test::readAll;

TEST(ActivityStore, AppendsNewestFirstKeepsTwoHundredAndMirrorsThemToTheFile) {
    test::TemporaryHome home;
    const QString path = home.folder(QStringLiteral("project")) + QStringLiteral("/.tolva/activity.json");
    ActivityStore store;
    store.setPersistencePath(path); // no file yet: nothing changes, nothing is written
    EXPECT_FALSE(QFileInfo::exists(path));

    QSignalSpy changes(&store, &ActivityStore::entriesChanged);
    QList<ActivityEntry> appended;
    for (int n = 0; n < 201; ++n) {
        appended.append(entry(n));
        store.append(appended.last());
    }
    EXPECT_EQ(changes.count(), 201);
    ASSERT_EQ(store.entries().size(), 200);
    EXPECT_EQ(store.entries().first(), appended.last());
    // With 201 appended the very first, at index 0, has dropped out, so the oldest one left is
    // index 1.
    EXPECT_EQ(store.entries().last(), appended.at(1));

    // Written on the store's worker, the newest list last.
    store.waitForSaves();
    const auto stored = decodeActivityEntriesJson(readAll(path));
    ASSERT_TRUE(stored.has_value()) << stored.error().description().toStdString();
    EXPECT_EQ(*stored, store.entries());

    // An entry without conversation and metadata leaves both keys out.
    const QJsonObject bare = encodeActivityEntry(entry(0));
    EXPECT_FALSE(bare.contains(QStringLiteral("conversationId")));
    EXPECT_FALSE(bare.contains(QStringLiteral("metadata")));
}

TEST(ActivityStore, PointingAtAFileTakesItsFirstTwoHundredEntries) {
    test::TemporaryHome home;
    QList<ActivityEntry> many;
    for (int n = 0; n < 250; ++n) {
        many.append(entry(n));
    }
    const QString path =
        home.write(QStringLiteral("p/.tolva/activity.json"), encodeActivityEntriesJson(many));
    ActivityStore store;
    store.setPersistencePath(path);
    // The file's own order counts: the store takes the head of the list and leaves out the last
    // 50.
    EXPECT_EQ(store.entries(), many.mid(0, 200));

    // No path: the entries stay and later appends are written nowhere.
    store.setPersistencePath(std::nullopt);
    store.append(entry(999));
    store.waitForSaves();
    // The append still works in memory and pushes one entry out, so the size stays 200 while the
    // file keeps its 250.
    EXPECT_EQ(store.entries().size(), 200);
    EXPECT_EQ(decodeActivityEntriesJson(readAll(path))->size(), 250);
}

TEST(ActivityStore, AProjectWithoutALogStartsAnEmptyOneAndGetsOnlyItsOwnEntries) {
    test::TemporaryHome home;
    const QString a = home.folder(QStringLiteral("a")) + QStringLiteral("/.tolva/activity.json");
    const QString b = home.folder(QStringLiteral("b")) + QStringLiteral("/.tolva/activity.json");
    ActivityStore store;
    store.setPersistencePath(a);
    store.append(entry(1));
    store.append(entry(2));

    QSignalSpy changes(&store, &ActivityStore::entriesChanged);
    store.setPersistencePath(b);
    EXPECT_TRUE(store.entries().isEmpty());
    // Emptying the list is one change and sends one signal; the two earlier appends came before
    // the spy.
    EXPECT_EQ(changes.count(), 1);
    const ActivityEntry inB = entry(3);
    store.append(inB);
    store.waitForSaves();
    EXPECT_EQ(*decodeActivityEntriesJson(readAll(b)), QList<ActivityEntry>{inB});
    EXPECT_EQ(decodeActivityEntriesJson(readAll(a))->size(), 2);

    // Back in the first project, its own log again.
    store.setPersistencePath(a);
    EXPECT_EQ(store.entries().size(), 2);
}

TEST(ActivityStore, AnUnreadableFileStartsAnEmptyLogAndIsMovedAsideBeforeTheNextAppend) {
    // The first is an object where a list is expected, the second a list whose entry has just four
    // keys.
    for (const QByteArray& damaged :
         {QByteArray(R"({"entries":[]})"),
          QByteArray(R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","timestamp":1,)"
                     R"("toolName":"x","summary":"y"}])")}) {
        test::TemporaryHome home;
        const QString path = home.write(QStringLiteral("p/.tolva/activity.json"), damaged);
        ActivityStore store;
        // Stored before there is a path, to show that it does not leak into the log of the project
        // opened next.
        store.append(entry(1));

        store.setPersistencePath(path);
        ASSERT_TRUE(store.entries().isEmpty());
        const ActivityEntry second = entry(2);
        store.append(second);
        store.waitForSaves();

        const QStringList beside = QFileInfo(path).dir().entryList(QDir::Files, QDir::Name);
        ASSERT_EQ(beside.size(), 2) << beside.join(u',').toStdString();
        // Sorted by name, activity.json comes first and the file moved aside second, with its
        // bytes unchanged.
        EXPECT_EQ(readAll(QFileInfo(path).dir().filePath(beside.at(1))), damaged);
        EXPECT_EQ(*decodeActivityEntriesJson(readAll(path)), QList<ActivityEntry>{second});
    }
}

} // namespace
} // namespace tolva
