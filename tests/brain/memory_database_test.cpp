/*
 * Drives SQLiteMemoryDB on its own and through AdvancedMemoryStore and MemoryGraph, then checks
 * the file by a second route, SQL run through test::sqlite3. Rows thus travel both ways: some are
 * written by plain SQL and read with fetchAll, others are written with insert and read back as raw
 * columns. The fixture gives each test its own temporary home, and tests that need a table start
 * with openDatabase. Later tests put a damaged file, a folder or nothing where the database
 * belongs, and check what is moved, made or refused.
 */
#include "brain/advanced_memory_store.h"
#include "brain/memory_graph.h"
#include "brain/sqlite_memory_db.h"
#include "core/uuid_text.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"
#include "support/sqlite_cli.h"
#include "support/temporary_home.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <bit>
#include <cmath>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>
#include <random>

namespace tolva {
namespace {

using testing::HasSubstr;

using test::readAllOrMissing;

// Each call draws a new random id, so inserting two results gives two rows; to replace a row, a
// test must insert the same entry again. The creation and last access times start out equal.
AdvancedMemoryEntry memory(const QString& content, double unixSeconds,
                           MemoryImportance importance = MemoryImportance::normal,
                           std::optional<QList<float>> vector = std::nullopt) {
    const Date when = Date::fromUnixSeconds(unixSeconds);
    return AdvancedMemoryEntry{QUuid::createUuid(),   MemoryTier::project, when, content,
                               {QStringLiteral("t")}, importance,          0,    when,
                               std::nullopt,          std::move(vector)};
}

class MemoryDatabase : public ::testing::Test {
protected:
    QString file() const { return home.file(QStringLiteral("project/.tolva/memory.sqlite")); }
    // A database with its table, in a folder that exists.
    std::unique_ptr<SQLiteMemoryDB> openDatabase() const {
        // SQLite can create a missing file but not a missing folder, so the folder has to come
        // first.
        QDir().mkpath(QFileInfo(file()).path());
        auto db = std::make_unique<SQLiteMemoryDB>(file());
        db->createTablesIfNeeded();
        return db;
    }
    // Folders are listed as well as files, because what gets moved aside may itself be a folder.
    QStringList besideTheFile() const {
        return QFileInfo(file()).dir().entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    test::TemporaryHome home;
};

TEST_F(MemoryDatabase, AFreshFileHoldsBothTablesAsSqliteStoresThemInWalMode) {
    const QString project = home.folder(QStringLiteral("project"));
    const auto store = AdvancedMemoryStore::create(project, {});
    // Each open is waited for before the next begins, so here the two classes take turns on the
    // one file they share.
    QCoro::waitFor(store->open());
    const auto graph = MemoryGraph::create(project);
    QCoro::waitFor(graph->open());

    // SQLite keeps the text of each CREATE statement, so even a change of spacing inside one shows
    // up here. The newline is added because the tool's output comes back without its last one.
    EXPECT_EQ(
        test::sqlite3(file(), QStringLiteral(".schema")) + u'\n',
        QString::fromUtf8(readAllOrMissing(test::fixturePath(QStringLiteral("brain/memory_schema.sql")))));
    // WAL mode is recorded in the file itself, which is why a separate connection can see it.
    EXPECT_EQ(test::sqlite3(file(), QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
    // The global tier lives in the home folder.
    EXPECT_EQ(test::sqlite3(home.file(QStringLiteral(".tolva/memory.sqlite")),
                            QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table'")),
              QStringLiteral("memories"));
}

TEST_F(MemoryDatabase, RowsWrittenByOthersReadAsTheirColumnsSayAndAllCount) {
    auto db = openDatabase();
    // Plain SQL gets past whatever insert would write, so the columns can hold values of the wrong
    // form. The timestamps run from 5 down to 1, which fixes the order expected below.
    test::sqlite3(
        file(),
        QStringLiteral(
            "INSERT INTO memories VALUES ('A1B2C3D4-0000-4000-8000-000000000001', 'Project', 5, 'capital "
            "tier', '[]', 1,"
            " 0, 5, NULL, NULL);"
            "INSERT INTO memories VALUES ('not-a-uuid', 'project', 4, 'bad id', '[]', 1, 0, 4, NULL, NULL);"
            "INSERT INTO memories VALUES ('a1b2c3d4-0000-4000-8000-000000000003', 'project', 3, 'seven', "
            "'not json', 7,"
            " 2, 30, 'C-1', x'');"
            "INSERT INTO memories VALUES ('A1B2C3D4-0000-4000-8000-000000000004', 'global', 2, 'minus one', "
            "'[1,2]', -1,"
            " 0, 2, NULL, CAST('[1.5, -2e-3]' AS BLOB));"
            "INSERT INTO memories VALUES ('A1B2C3D4-0000-4000-8000-000000000005', 'session', 1, 'low', "
            "'[\"a\",\"b\"]',"
            " 0, 0, 1, NULL, 'not a vector');"));

    const QList<AdvancedMemoryEntry> entries = db->fetchAll();
    // The tier 'Project' with a capital and the id 'not-a-uuid' each cost their row its place in
    // the list; odd values in other columns do not.
    ASSERT_EQ(entries.size(), 3);
    // Counting takes in the two rows that fetchAll leaves out, so the two numbers may differ.
    EXPECT_EQ(db->count(), 5);
    // Newest first; a lower-case id reads, as any form of the canonical text does.
    EXPECT_EQ(entries[0].id, QUuid::fromString(QStringLiteral("A1B2C3D4-0000-4000-8000-000000000003")));
    // An unknown importance reads as normal and is not moved to the nearest known value: the -1
    // further down also gives normal, although low is 0.
    EXPECT_EQ(entries[0].importance, MemoryImportance::normal);
    EXPECT_EQ(entries[0].tags, QStringList());
    // A blob of no bytes means no vector, unlike the text [], which decodes to an empty one.
    EXPECT_EQ(entries[0].vector, std::nullopt);
    EXPECT_EQ(entries[0].accessCount, 2);
    EXPECT_EQ(entries[0].lastAccessed, Date::fromUnixSeconds(30));
    EXPECT_EQ(entries[0].conversationId, QStringLiteral("C-1"));
    EXPECT_EQ(entries[1].tier, MemoryTier::global);
    EXPECT_EQ(entries[1].importance, MemoryImportance::normal);
    // The tags column holds valid JSON here, but numbers are not tags, so the list comes back
    // empty.
    EXPECT_EQ(entries[1].tags, QStringList());
    EXPECT_EQ(entries[1].vector, (QList<float>{1.5f, float(-2e-3)}));
    EXPECT_EQ(entries[2].importance, MemoryImportance::low);
    EXPECT_EQ(entries[2].tags, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // Text that does not parse loses only the vector; the row and its tags are still read.
    EXPECT_EQ(entries[2].vector, std::nullopt);
}

TEST_F(MemoryDatabase, AnInsertReplacesTheRowOfItsIdAndVectorsAreJsonTextOrNull) {
    auto db = openDatabase();
    AdvancedMemoryEntry first =
        memory(QStringLiteral("first"), 10, MemoryImportance::high, QList<float>{0.1f, -2.5f});
    first.conversationId = QStringLiteral("C-9");
    ASSERT_TRUE(db->insert(first));
    first.content = QStringLiteral("replaced");
    // The id is unchanged, so this second insert must leave one row with the new content, not two.
    ASSERT_TRUE(db->insert(first));
    ASSERT_TRUE(db->insert(memory(QStringLiteral("none"), 20)));
    // JSON has no way to write NaN, so one such element turns the whole vector into NULL, while
    // the row is still stored.
    ASSERT_TRUE(db->insert(memory(QStringLiteral("nan"), 30, MemoryImportance::low,
                                  QList<float>{1.0f, std::numeric_limits<float>::quiet_NaN()})));

    // The vector is stored as a blob, hence the cast to make its text readable. A NULL prints as
    // nothing, which gives the run of bars before null. The ids of the last two rows were drawn
    // inside memory(), so they are taken from fetchAll, where the newest row, at time 30, has
    // index 0.
    EXPECT_EQ(test::sqlite3(file(), QStringLiteral("SELECT id, content, tags, importance, conversation_id, "
                                                   "CAST(vector AS TEXT), typeof(vector) FROM memories "
                                                   "ORDER BY timestamp")),
              uuidText(first.id) + QStringLiteral("|replaced|[\"t\"]|2|C-9|[0.1,-2.5]|blob\n") +
                  QStringLiteral("%1|none|[\"t\"]|1|||null\n").arg(uuidText(db->fetchAll()[1].id)) +
                  QStringLiteral("%1|nan|[\"t\"]|0|||null").arg(uuidText(db->fetchAll()[0].id)));
    const QList<AdvancedMemoryEntry> read = db->fetchAll();
    ASSERT_EQ(read.size(), 3);
    EXPECT_EQ(read[2].vector, (QList<float>{0.1f, -2.5f}));
    EXPECT_EQ(read[2].timestamp, Date::fromUnixSeconds(10));
}

TEST(MemoryVectorText, EveryFiniteFloatReadsBackAsTheSameBits) {
    // A fixed seed gives the same values on every run, so a failure can be repeated.
    std::mt19937 random(7);
    QList<float> values{0.0f,
                        -0.0f,
                        std::numeric_limits<float>::denorm_min(),
                        std::numeric_limits<float>::max(),
                        -std::numeric_limits<float>::min(),
                        1e-45f,
                        3.4e38f};
    for (int i = 0; i < 20000; ++i) {
        // Random bit patterns reach all sizes of float, tiny ones included. About 1 in 256 has the
        // exponent of an infinity or NaN and is skipped, since a single one would spoil the whole
        // vector.
        float value = std::bit_cast<float>(quint32(random()));
        if (std::isfinite(value)) {
            values.append(value);
        }
    }
    const QByteArray text = SQLiteMemoryDB::encodeVector(values);
    const auto decoded = SQLiteMemoryDB::decodeVector(text);
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->size(), values.size());
    for (qsizetype i = 0; i < values.size(); ++i) {
        // Bits are compared because 0.0f == -0.0f holds, so a lost minus sign would pass an
        // ordinary comparison.
        ASSERT_EQ(std::bit_cast<quint32>(decoded->at(i)), std::bit_cast<quint32>(values[i])) << values[i];
    }
    // What the JSON grammar does not allow reads as no vector.
    for (const char* bad :
         {"[1,]", "[01]", "[.5]", "[1e]", "[nan]", "[inf]", "[+1]", "{}", "[1 2]", "[1e999]"}) {
        // Two of these are refused for other reasons than grammar: {} is valid JSON but no array,
        // and 1e999 is well formed but too large for a float.
        EXPECT_EQ(SQLiteMemoryDB::decodeVector(bad), std::nullopt) << bad;
    }
    // Spaces around elements, a capital E and a plus sign in the exponent are all allowed, so 2E+2
    // reads as 200.
    EXPECT_EQ(SQLiteMemoryDB::decodeVector(" [ -0.5 , 2E+2 ] "), (QList<float>{-0.5f, 200.0f}));
    EXPECT_EQ(SQLiteMemoryDB::decodeVector("[]"), QList<float>());
}

TEST_F(MemoryDatabase, PruningDeletesTheOldestRowsThatAreNotPinned) {
    struct Case {
        const char* name;
        int rows;
        QList<int> pinned;
        QStringList kept;
    };
    const auto numbers = [](std::initializer_list<int> ns) {
        QStringList texts;
        for (const int n : ns) {
            texts.append(QString::number(n));
        }
        return texts;
    };
    const Case cases[] = {
        {"twelve with five pinned", 12, {0, 1, 4, 7, 9}, numbers({0, 1, 4, 5, 6, 7, 8, 9, 10, 11})},
        {"twelve all pinned",
         12,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
         numbers({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})},
        {"eight", 8, {}, numbers({0, 1, 2, 3, 4, 5, 6, 7})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The database of the previous pass was destroyed when that pass ended, so the file is
        // closed by now and each case starts with an empty table.
        QFile::remove(file());
        auto db = openDatabase();
        for (int n = 0; n < c.rows; ++n) {
            // Row n gets time 100 + n, so a lower number is always the older row.
            db->insert(memory(QString::number(n), 100 + n,
                              c.pinned.contains(n) ? MemoryImportance::pinned : MemoryImportance::normal));
        }
        // Pinned rows count towards the limit of 10 but are passed over for deletion. With twelve
        // rows two must go: 0 and 1 are pinned, so 2 and 3 are deleted. When all twelve are
        // pinned, twelve remain.
        db->pruneOldest(10, true);
        EXPECT_EQ(test::sqlite3(file(), QStringLiteral("SELECT content FROM memories ORDER BY timestamp")),
                  c.kept.join(u'\n'));
    }
}

TEST_F(MemoryDatabase, AFileThatIsNoDatabaseIsMovedAsideWholeAndAFreshOneMade) {
    QByteArray garbage(4096, '\0');
    // The pattern starts with bytes 7 and 138, which cannot be the header of an SQLite file, and
    // being fixed it can be compared byte for byte later.
    for (int i = 0; i < garbage.size(); ++i) {
        garbage[i] = char((i * 131 + 7) % 251);
    }
    home.write(QStringLiteral("project/.tolva/memory.sqlite"), garbage);
    // A journal left under this name would sit beside the fresh database as if it were its own, so
    // it has to move too.
    home.write(QStringLiteral("project/.tolva/memory.sqlite-wal"), "stale journal");
    test::LogCapture log;

    // The store and the graph reach the damaged file at the same time.
    const auto store = AdvancedMemoryStore::create(home.file(QStringLiteral("project")), {});
    const auto graph = MemoryGraph::create(home.file(QStringLiteral("project")));
    // A QCoro task starts running when it is called, so both are under way before either is waited
    // for. Neither object has been opened explicitly; these calls must see to that themselves.
    QCoro::Task<int> edges = graph->edgeCount();
    QCoro::Task<bool> added = store->addEntry(MemoryTier::project, QStringLiteral("after the damage"), {},
                                              MemoryImportance::high, std::nullopt);
    EXPECT_TRUE(QCoro::waitFor(std::move(added)));
    EXPECT_EQ(QCoro::waitFor(std::move(edges)), 0);

    const QStringList beside = besideTheFile();
    const QStringList aside = beside.filter(QStringLiteral("memory.sqlite.unreadable-"));
    // Exactly one copy shows that the second opener did not move the fresh file aside as well.
    ASSERT_EQ(aside.size(), 1) << beside.join(u' ').toStdString() << log.text();
    EXPECT_EQ(readAllOrMissing(QFileInfo(file()).dir().filePath(aside[0])), garbage);
    const QStringList journal = beside.filter(QStringLiteral("memory.sqlite-wal.unreadable-"));
    ASSERT_EQ(journal.size(), 1) << beside.join(u' ').toStdString();
    EXPECT_EQ(readAllOrMissing(QFileInfo(file()).dir().filePath(journal[0])), "stale journal");
    EXPECT_EQ(test::sqlite3(file(), QStringLiteral("SELECT content FROM memories")),
              QStringLiteral("after the damage"));
    EXPECT_EQ(test::sqlite3(file(), QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    EXPECT_THAT(log.text("com.tolva.app.persistence"), HasSubstr("Moved unreadable file"));
}

TEST_F(MemoryDatabase, AFolderInTheFilesPlaceIsMovedAsideAndAVanishedProjectIsNeverMade) {
    QDir().mkpath(file() + QStringLiteral("/inside"));
    const QString vanished = home.file(QStringLiteral("missing"));
    test::LogCapture log;
    {
        // The inner scope closes this database before the folder is listed.
        SQLiteMemoryDB db(file(), home.file(QStringLiteral("project")));
        db.createTablesIfNeeded();
        EXPECT_TRUE(db.insert(memory(QStringLiteral("kept"), 1)));
        EXPECT_EQ(db.count(), 1);
    }
    const QStringList aside = besideTheFile().filter(QStringLiteral("memory.sqlite.unreadable-"));
    ASSERT_EQ(aside.size(), 1) << besideTheFile().join(u' ').toStdString();
    // The child folder must still be there, so the folder was moved with its contents and not
    // emptied.
    EXPECT_TRUE(QFileInfo::exists(QFileInfo(file()).dir().filePath(aside[0]) + QStringLiteral("/inside")));
    EXPECT_THAT(log.text("com.tolva.app.persistence"), HasSubstr("not a file"));

    // The second argument names the project folder, which has to exist already for the database to
    // be made beneath it.
    SQLiteMemoryDB db(vanished + QStringLiteral("/.tolva/memory.sqlite"), vanished);
    db.createTablesIfNeeded();
    EXPECT_FALSE(db.isOpen());
    // After a failed open the object can still be called: writes report false and reads come back
    // empty.
    EXPECT_FALSE(db.insert(memory(QStringLiteral("lost"), 1)));
    EXPECT_EQ(db.count(), 0);
    EXPECT_TRUE(db.fetchAll().isEmpty());
    EXPECT_THAT(log.text("com.tolva.app.persistence"),
                HasSubstr(QStringLiteral("Project folder not found: %1").arg(vanished).toStdString()));
    EXPECT_FALSE(QFileInfo::exists(vanished));
}

} // namespace
} // namespace tolva
