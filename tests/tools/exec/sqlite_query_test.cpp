#include "support/files.h"
#include "support/qt_printers.h"
#include "tools/exec/sqlite_query_executor.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;

using test::readAllOrMissing;

// A project folder with a real database file in it.
class QueryFixture {
public:
    QueryFixture() {
        sqlite3* raw = nullptr;
        EXPECT_EQ(sqlite3_open(QFile::encodeName(database()).constData(), &raw), SQLITE_OK);
        const char* const setup =
            "CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT, note TEXT, score REAL, data BLOB);"
            "INSERT INTO people VALUES (1, 'Ada', 'likes, commas', 1.5, NULL);"
            "INSERT INTO people VALUES (2, 'O''Brien', 'says \"hi\"', NULL, x'00FF10');"
            "INSERT INTO people VALUES (3, 'Multi', 'line one\nline two', 2.0, NULL);"
            "INSERT INTO people VALUES (4, ' padded', 'ünïcødé 日本', -3, NULL);";
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(raw, setup, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(raw);
    }

    QString root() const { return QFileInfo(folder_.path()).canonicalFilePath(); }
    QString database() const { return folder_.path() + QStringLiteral("/app.db"); }
    QString path(const QString& name) const { return root() + u'/' + name; }

    QString query(const QJsonObject& arguments, CancellationToken cancellation = {},
                  std::chrono::milliseconds timeout = SqliteQueryExecutor::kTimeout) const {
        SqliteQueryExecutor executor(timeout);
        ToolContext context;
        context.workingDirectory = root();
        context.cancellation = std::move(cancellation);
        return QCoro::waitFor(executor.execute(arguments, context));
    }
    QString sql(const QString& text) const { return query(QJsonObject{{"path", "app.db"}, {"query", text}}); }

private:
    QTemporaryDir folder_;
};

TEST(SqliteQuery, RowsComeBackAsCsvWithAHeaderLine) {
    const QueryFixture db;
    EXPECT_EQ(db.sql(QStringLiteral("SELECT id, name, note, score, data AS \"raw, bytes\" FROM people "
                                    "WHERE name <> 'nobody' ORDER BY id")),
              QStringLiteral("id,name,note,score,\"raw, bytes\"\n"
                             "1,Ada,\"likes, commas\",1.5,\n"
                             "2,O'Brien,\"says \"\"hi\"\"\",,X'00FF10'\n"
                             "3,Multi,\"line one\nline two\",2.0,\n"
                             "4,\" padded\",ünïcødé 日本,-3.0,"));

    struct Case {
        const char* label;
        const char* sql;
        QString answer;
    };
    const Case cases[] = {
        {"no rows still name the columns", "SELECT id, name FROM people WHERE id > 99",
         QStringLiteral("id,name")},
        {"each statement after the other", "SELECT 1 AS a; SELECT 'x' AS b;", QStringLiteral("a\n1\nb\nx")},
        {"nothing to run", "  -- only a comment", QStringLiteral("(no output)")},
        {"a syntax error", "SELEC 1", QStringLiteral("Error: near \"SELEC\": syntax error")},
        {"an unknown table", "SELECT * FROM nobody", QStringLiteral("Error: no such table: nobody")},
        {"a dot command is not SQL", ".tables", QStringLiteral("Error: near \".\": syntax error")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(db.sql(QString::fromUtf8(c.sql)), c.answer) << c.label;
    }
}

TEST(SqliteQuery, StatementsThatWouldChangeAnythingAreRefusedAndTheFileStaysAsItWas) {
    const QueryFixture db;
    const QByteArray before = readAllOrMissing(db.database());
    const QString copy = db.path(QStringLiteral("copy.db"));
    const QString other = db.path(QStringLiteral("other.db"));
    const QStringList statements{
        QStringLiteral("INSERT INTO people (name) VALUES ('Eve')"),
        QStringLiteral("UPDATE people SET name = 'x'"),
        QStringLiteral("DELETE FROM people"),
        QStringLiteral("DROP TABLE people"),
        QStringLiteral("CREATE TABLE t (a)"),
        QStringLiteral("CREATE TEMP TABLE t (a)"),
        QStringLiteral("PRAGMA user_version = 5"),
        QStringLiteral("PRAGMA journal_mode = WAL"),
        QStringLiteral("VACUUM"),
        QStringLiteral("VACUUM INTO '%1'").arg(copy),
        QStringLiteral("ATTACH DATABASE '%1' AS other").arg(other),
        QStringLiteral("SELECT 1; DELETE FROM people"),
        QStringLiteral("WITH gone AS (SELECT 1) DELETE FROM people"),
    };
    for (const QString& statement : statements) {
        const QString answer = db.sql(statement);
        EXPECT_TRUE(answer.startsWith(u"Error: "))
            << statement.toStdString() << " -> " << answer.toStdString();
    }
    EXPECT_EQ(readAllOrMissing(db.database()), before);
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_FALSE(QFileInfo::exists(other));
    EXPECT_FALSE(QFileInfo::exists(db.database() + QStringLiteral("-journal")));
    EXPECT_FALSE(QFileInfo::exists(db.database() + QStringLiteral("-wal")));
    EXPECT_EQ(db.sql(QStringLiteral("SELECT count(*) AS n FROM people")), QStringLiteral("n\n4"));
}

TEST(SqliteQuery, PathsResolveLikeEveryToolPathAndMissingFilesAreNotCreated) {
    const QueryFixture db;
    const QString count = QStringLiteral("SELECT count(*) AS n FROM people");
    EXPECT_EQ(db.query({{"path", db.database()}, {"query", count}}), QStringLiteral("n\n4"));
    EXPECT_EQ(db.query({{"path", "./app.db"}, {"query", count}}), QStringLiteral("n\n4"));

    EXPECT_EQ(db.query({{"path", "app.db"}}), QStringLiteral("Error: missing path or query"));
    EXPECT_EQ(db.query({{"query", count}}), QStringLiteral("Error: missing path or query"));
    EXPECT_EQ(db.query({{"path", 1}, {"query", count}}), QStringLiteral("Error: missing path or query"));

    EXPECT_EQ(db.query({{"path", "new.db"}, {"query", count}}),
              QStringLiteral("Error: database file not found: ") + db.path(QStringLiteral("new.db")));
    EXPECT_FALSE(QFileInfo::exists(db.path(QStringLiteral("new.db"))));

    QFile text(db.path(QStringLiteral("notes.db")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(QByteArray("not a database at all, just some text that is long enough").repeated(20));
    text.close();
    EXPECT_EQ(db.query({{"path", "notes.db"}, {"query", count}}),
              QStringLiteral("Error: file is not a database"));
}

TEST(SqliteQuery, LongAnswersAreCutToTheirHeadAndTail) {
    const QueryFixture db;
    const QString answer = db.sql(
        QStringLiteral("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 10000) "
                       "SELECT printf('%05d', n) AS v FROM c"));
    QStringList lines{QStringLiteral("v")};
    for (int n = 1; n <= 10000; ++n) {
        lines.append(QStringLiteral("%1").arg(n, 5, 10, QChar(u'0')));
    }
    const QString whole = lines.join(u'\n');
    ASSERT_EQ(whole.size(), 60001);
    EXPECT_EQ(answer, whole.left(15000) + QStringLiteral("\n\n[... 40001 characters truncated ...]\n\n") +
                          whole.right(5000));
}

TEST(SqliteQuery, CancellationAndTheTimeOutStopAQueryThatWouldNeverEnd) {
    const QueryFixture db;
    const QJsonObject endless{
        {"path", "app.db"},
        {"query", "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) SELECT count(*) FROM c"}};
    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_EQ(db.query(endless, cancelled), QStringLiteral("Error: the query was cancelled"));
    EXPECT_EQ(db.query(endless, {}, 50ms), QStringLiteral("Error: the query was stopped after 0.05 seconds"));
}

} // namespace
} // namespace tolva
