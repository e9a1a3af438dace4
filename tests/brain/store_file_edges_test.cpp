// The SQLite stores at the edges: damage that opens but fails every write, a
// file that cannot be moved aside, a file or a project folder removed while
// open. What the app's start shows of the same is in tests/ui/shell.
#include "brain/observation_store.h"
#include "brain/sqlite_memory_db.h"
#include "support/files.h"
#include "support/immutable_folder.h"
#include "support/log_capture.h"
#include "support/sqlite_cli.h"
#include "support/temporary_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::readAll;
using testing::HasSubstr;

Observation edgeObservation(double unixSeconds) {
    return Observation{.id = QUuid::createUuid(),
                       .timestamp = Date::fromUnixSeconds(unixSeconds),
                       .app = QStringLiteral("Editor"),
                       .redactedText = QString(300, u'x'),
                       .activity = QStringLiteral("coding")};
}

// A sound database of `rows` observations, closed, so the file holds them all.
void makeObservations(const QString& path, int rows) {
    ObservationStore store(path);
    store.open();
    for (int row = 0; row < rows; ++row) {
        ASSERT_TRUE(store.insert(edgeObservation(row)));
    }
}

AdvancedMemoryEntry memoryEntry(const QString& content) {
    const Date now = Date::fromUnixSeconds(1000);
    return AdvancedMemoryEntry{
        QUuid::createUuid(), MemoryTier::project, now, content, {}, MemoryImportance::high, 0, now,
        std::nullopt,        std::nullopt};
}

QStringList asideCopiesOf(const QString& path) {
    const QFileInfo file(path);
    QStringList found;
    for (const QString& name :
         file.dir().entryList({file.fileName() + QStringLiteral(".unreadable-*")}, QDir::AllEntries)) {
        found.append(file.dir().filePath(name));
    }
    return found;
}

// Damage inside a file that still opens.
void garbleADataPage(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(40000));
    file.write(QByteArray(4000, 'G'));
}

// The file was moved aside once, byte for byte as it was.
void expectMovedAsideAsItWas(const QString& path, const QByteArray& before) {
    const QStringList aside = asideCopiesOf(path);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readAll(aside.first()), before);
}

class StoreFileEdges : public ::testing::Test {
protected:
    test::TemporaryHome home;
    QString path = home.file(QStringLiteral(".tolva/observations.sqlite"));
};

// What the app's start table does not show: damage inside a file that opens, and
// a table that this version's rows cannot be written into.
TEST_F(StoreFileEdges, AFileThatOpensButCannotBeTrustedIsMovedAsideByteForByte) {
    struct Case {
        const char* name;
        std::function<void()> spoil;
        const char* reason;
    };
    const Case cases[] = {
        {"a garbled data page",
         [&] {
             makeObservations(path, 300);
             garbleADataPage(path);
         },
         "quick_check"},
        {"a column this version does not fill",
         [&] {
             test::writeFile(path, "");
             test::sqlite3(path,
                           QStringLiteral("CREATE TABLE observations (id TEXT PRIMARY KEY, ts REAL NOT NULL, "
                                          "app TEXT, window_title TEXT, phash TEXT, text TEXT, project TEXT, "
                                          "activity TEXT, entities TEXT, screen BLOB NOT NULL)"));
         },
         "screen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(home.file(QStringLiteral(".tolva"))).removeRecursively();
        c.spoil();
        const QByteArray before = readAll(path);
        test::LogCapture log;
        ObservationStore store(path);
        store.open();
        expectMovedAsideAsItWas(path, before);
        EXPECT_THAT(log.text("com.tolva.app.capture"), HasSubstr(c.reason));
        EXPECT_TRUE(store.insert(edgeObservation(1)));
        EXPECT_EQ(store.count(), 1);
    }
}

// The memory file is looked at through a map of its pages: damage shows there as
// it does read page by page, and a sound file reopens with every row.
TEST_F(StoreFileEdges, AMemoryFileLookedAtThroughAMapIsJudgedAsOneReadPageByPage) {
    const QString memories = home.file(QStringLiteral(".tolva/memory.sqlite"));
    {
        SQLiteMemoryDB db(memories);
        db.createTablesIfNeeded();
        for (int row = 0; row < 300; ++row) {
            ASSERT_TRUE(db.insert(memoryEntry(QStringLiteral("memory %1 ").arg(row).repeated(20))));
        }
    }
    for (int reopened = 0; reopened < 2; ++reopened) {
        SQLiteMemoryDB db(memories);
        db.createTablesIfNeeded();
        EXPECT_EQ(db.count(), 300 + reopened);
        EXPECT_TRUE(db.insert(memoryEntry(QStringLiteral("after reopening"))));
    }
    EXPECT_TRUE(asideCopiesOf(memories).isEmpty());

    garbleADataPage(memories);
    const QByteArray before = readAll(memories);
    test::LogCapture log;
    SQLiteMemoryDB db(memories);
    db.createTablesIfNeeded();
    expectMovedAsideAsItWas(memories, before);
    EXPECT_THAT(log.text("com.tolva.app.persistence"), HasSubstr("quick_check"));
    EXPECT_TRUE(db.insert(memoryEntry(QStringLiteral("after the damage"))));
    EXPECT_EQ(db.count(), 1);
}

TEST_F(StoreFileEdges, AFileThatCannotBeMovedAsideIsNotWrittenToAndSaysWhy) {
    home.write(QStringLiteral(".tolva/observations.sqlite"), QByteArray(5000, 'r'));
    const test::ImmutableFolder locked(home.file(QStringLiteral(".tolva")));
    if (!locked.applied()) {
        GTEST_SKIP() << "this file system has no immutable flag to keep the file from being moved";
    }
    test::LogCapture log;
    ObservationStore store(path);
    store.open();
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_FALSE(store.insert(edgeObservation(attempt)));
    }
    ASSERT_TRUE(store.problem());
    EXPECT_THAT(store.problem()->toStdString(), HasSubstr("could not be moved aside"));
    EXPECT_EQ(readAll(path), QByteArray(5000, 'r'));
    EXPECT_EQ(log.lines().filter(QStringLiteral("could not be moved aside; nothing is written")).size(), 1)
        << log.text();
}

TEST_F(StoreFileEdges, AFileRemovedWhileOpenIsMadeAgainAtTheNextInsert) {
    ObservationStore store(path);
    store.open();
    ASSERT_TRUE(store.insert(edgeObservation(1)));
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        QFile::remove(path + suffix);
    }
    ASSERT_TRUE(store.insert(edgeObservation(2)));
    ObservationStore reader(path);
    ASSERT_TRUE(reader.openExistingForReading());
    EXPECT_EQ(reader.count(), 1) << "the row went into the file now at the path";
}

TEST_F(StoreFileEdges, AProjectDatabaseWhoseFolderWentFailsItsInsertsAndNeverMakesTheFolder) {
    const QString project = QFileInfo(home.write(QStringLiteral("work/app/README.md"), "")).absolutePath();
    SQLiteMemoryDB db(MemoryDatabaseFile::pathIn(project), project);
    db.createTablesIfNeeded();
    const auto entry = [] { return memoryEntry(QStringLiteral("uses tabs")); };
    ASSERT_TRUE(db.insert(entry()));

    ASSERT_TRUE(QDir(project).removeRecursively());
    EXPECT_FALSE(db.insert(entry()));
    EXPECT_EQ(db.count(), 0);
    EXPECT_FALSE(QFileInfo::exists(project));
    ASSERT_TRUE(db.problem());
    EXPECT_THAT(db.problem()->toStdString(), HasSubstr("Project folder not found"));

    // Back: a new file, and writes resume.
    ASSERT_TRUE(QDir().mkpath(project));
    EXPECT_TRUE(db.insert(entry()));
    EXPECT_EQ(db.count(), 1);
}

} // namespace
} // namespace tolva
