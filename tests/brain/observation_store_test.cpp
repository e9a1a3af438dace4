/*
 * Exercises ObservationStore against a real SQLite file in a temporary home, from opening through
 * inserts to reads. The sqlite3 helper goes round the store to look at the stored columns or to
 * plant a row the store did not write, so the file format is checked apart from the store's own
 * reading. Other tests cover file permissions and a database that cannot be opened. A store has to
 * be opened before it keeps anything.
 */
#include "brain/observation_store.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"
#include "support/sqlite_cli.h"
#include "support/temporary_home.h"

#include <QFileInfo>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tolva {
namespace {

// Each call draws a new random id, so two calls make two rows even with equal arguments. The
// slashes in the entity matter to the test that compares the stored JSON.
Observation observation(double unixSeconds, quint64 phash = 0x1a2b) {
    return Observation{.id = QUuid::createUuid(),
                       .timestamp = Date::fromUnixSeconds(unixSeconds),
                       .app = QStringLiteral("Mail"),
                       .windowTitle = QStringLiteral("Inbox"),
                       .phash = phash,
                       .redactedText =
                           QStringLiteral("Write to [REDACTED_EMAIL] about the release notes today"),
                       .project = QStringLiteral("App"),
                       .activity = QStringLiteral("comms"),
                       .entities = {QStringLiteral("Sources/App/main.swift")}};
}

// Gives only the permission bits, or -1 when stat fails. A missing file therefore cannot pass for
// one with mode 0600.
int modeOf(const QString& path) {
    struct stat info{};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

class ObservationStoreTest : public ::testing::Test {
protected:
    test::TemporaryHome home;
    // This initializer uses home, so home must stay declared above it. The folders in the path do
    // not exist yet.
    QString path = home.file(QStringLiteral("missing/folder/observations.sqlite"));
};

TEST_F(ObservationStoreTest, RecentGivesTheNewestByTimeAndARepeatedIdReplacesTheRow) {
    ObservationStore store(path);
    store.open();
    ASSERT_TRUE(store.isOpen()) << "the missing folder is created";
    EXPECT_TRUE(store.recent(1).isEmpty());

    const Observation later = observation(2000);
    store.insert(later);
    // The older observation goes in last, so a read ordered by insertion would give the wrong row.
    store.insert(observation(1000));
    EXPECT_EQ(store.recent(1), QList<Observation>{later});

    Observation replaced = observation(3000);
    replaced.id = later.id;
    replaced.entities = {};
    store.insert(replaced);
    // Three inserts with two distinct ids leave two rows.
    EXPECT_EQ(store.count(), 2);
    EXPECT_EQ(store.recent(1), QList<Observation>{replaced});
    // Ids are stored in upper case without braces, and a lookup by text has to use that form. An
    // empty entity list is stored as "[]".
    EXPECT_EQ(test::sqlite3(path, QStringLiteral("SELECT entities FROM observations WHERE id = '%1'")
                                      .arg(later.id.toString(QUuid::WithoutBraces).toUpper())),
              "[]");
}

TEST_F(ObservationStoreTest, WritesTheColumnsOtherToolsReadAndKeepsTheFilesPrivate) {
    ObservationStore store(path);
    store.open();
    const Observation made = observation(1700000000.5, 0);
    Observation largest = observation(1700000001, ~quint64(0));
    store.insert(made);
    store.insert(largest);
    // The hash is hexadecimal text without padding: 0 is "0" and all 64 bits set is sixteen f's.
    // Times keep their fraction, and a whole second prints as "1700000001.0". Slashes inside the
    // entities JSON are escaped.
    EXPECT_EQ(
        test::sqlite3(path,
                      QStringLiteral("SELECT id, ts, app, window_title, phash, text, project, activity, "
                                     "entities FROM observations ORDER BY ts")),
        made.id.toString(QUuid::WithoutBraces).toUpper() +
            "|1700000000.5|Mail|Inbox|0|Write to [REDACTED_EMAIL] about the release notes "
            "today|App|comms|[\"Sources\\/App\\/main.swift\"]\n" +
            largest.id.toString(QUuid::WithoutBraces).toUpper() +
            "|1700000001.0|Mail|Inbox|ffffffffffffffff|Write to [REDACTED_EMAIL] about the release notes "
            "today|App|comms|[\"Sources\\/App\\/main.swift\"]");
    const QList<Observation> back = store.recent(2);
    EXPECT_EQ(back, (QList<Observation>{largest, made}));

    // The -wal and -shm files stand beside the database while the store is open, and they hold its
    // data too, so they need the same mode.
    for (const QString& file : {path, path + "-wal", path + "-shm"}) {
        EXPECT_EQ(modeOf(file), 0600) << file.toStdString();
    }
}

TEST_F(ObservationStoreTest, AnExistingLooserFileIsNarrowedTo0600) {
    // The temporary store is gone at the end of the statement, leaving a file whose mode can be
    // loosened before the second open.
    ObservationStore(path).open();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    ObservationStore(path).open();
    EXPECT_EQ(modeOf(path), 0600);
}

TEST_F(ObservationStoreTest, RowsOfOtherToolsReadWithDefaults) {
    ObservationStore store(path);
    store.open();
    // The id is no UUID, "zz" is not hexadecimal and "{bad" is not JSON. Each bad value falls back
    // by itself, and the row is still returned.
    test::sqlite3(path, QStringLiteral("INSERT INTO observations (id, ts, app, phash, entities) "
                                       "VALUES ('not-a-uuid', 5, NULL, 'zz', '{bad')"));
    const Observation first = store.recent(1).value(0);
    const Observation second = store.recent(1).value(0);
    EXPECT_EQ(first.app, QString());
    EXPECT_EQ(first.phash, 0u);
    EXPECT_TRUE(first.entities.isEmpty());
    EXPECT_FALSE(first.id.isNull());
    EXPECT_NE(first.id, second.id) << "a fresh random id at each read";
}

TEST_F(ObservationStoreTest, AFolderThatCannotBeMadeLogsAndLeavesEverythingInert) {
    // A plain file where a folder is needed makes creating the folder fail whatever rights the
    // user has.
    home.write(QStringLiteral("blocker"), "a file, not a folder");
    const QString blocked = home.file(QStringLiteral("blocker/observations.sqlite"));
    test::LogCapture log;
    ObservationStore store(blocked);
    store.open();
    EXPECT_THAT(log.text("com.tolva.app.capture"),
                ::testing::HasSubstr("Failed to open observations DB at " + blocked.toStdString()));
    // Without an open database the insert is dropped and the reads give empty results, so callers
    // need not check isOpen first.
    store.insert(observation(1));
    EXPECT_FALSE(store.isOpen());
    EXPECT_TRUE(store.recent(1).isEmpty());
    EXPECT_EQ(store.count(), 0);
}

} // namespace
} // namespace tolva
