#include "support/sqlite_cli.h"
#include "tools/exec/sqlite_file_tools.h"
#include "tools/exec/tool_harness.h"

#include <QDir>

namespace tolva {
namespace {

using test::TemporaryProject;

// A database whose table names hold what a shell or an SQL literal would make
// more of, beside an internal table (sqlite_sequence) that no listing shows,
// views, a virtual table with its own tables, and comments in statements.
class SqliteFileToolsTest : public ::testing::Test {
protected:
    SqliteFileToolsTest() {
        registerSqliteFileTools(table);
        database = project.path(QStringLiteral("data.db"));
        test::sqlite3(database, QStringLiteral(R"(CREATE TABLE "it's" (a);
CREATE TABLE "say ""hi""" (b);
CREATE TABLE "cost$HOME" (c);
CREATE TABLE "tick`touch %1`" (d);
CREATE TABLE alpha (e INTEGER PRIMARY KEY AUTOINCREMENT);
CREATE TABLE Zeta (f);
CREATE INDEX alpha_index ON alpha (e);
CREATE VIEW "my view" AS SELECT "it's".a, e AS "x""y", 1 FROM "it's", alpha;
CREATE VIEW broken AS SELECT * FROM missing;
CREATE VIRTUAL TABLE notes USING fts5(body, "by who");
CREATE TABLE commented (k /* the key */, v -- the value
);)")
                                    .arg(project.path(QStringLiteral("pwned"))));
    }

    QString call(const QString& tool, const QJsonObject& arguments) const {
        return test::callTool(table, tool, arguments, project.root());
    }

    TemporaryProject project;
    ToolRoutingTable table;
    QString database;
};

TEST_F(SqliteFileToolsTest, TablesAreTheUserTablesInByteOrder) {
    EXPECT_EQ(call("sqlite_tables", {{"path", "data.db"}}),
              QStringLiteral("Zeta\nalpha\ncommented\ncost$HOME\nit's\nnotes\nnotes_config\nnotes_content\n"
                             "notes_data\nnotes_docsize\nnotes_idx\nsay \"hi\"\ntick`touch %1`\n")
                  .arg(project.path(QStringLiteral("pwned"))));
}

TEST_F(SqliteFileToolsTest, ATableNameIsLookedUpLiterallyWhateverItHolds) {
    const QString pwned = project.path(QStringLiteral("pwned"));
    const struct {
        QString table;
        QString schema;
    } cases[] = {
        {QStringLiteral("it's"), QStringLiteral("CREATE TABLE \"it's\" (a)\n")},
        {QStringLiteral("say \"hi\""), QStringLiteral("CREATE TABLE \"say \"\"hi\"\"\" (b)\n")},
        {QStringLiteral("cost$HOME"), QStringLiteral("CREATE TABLE \"cost$HOME\" (c)\n")},
        {QStringLiteral("tick`touch %1`").arg(pwned),
         QStringLiteral("CREATE TABLE \"tick`touch %1`\" (d)\n").arg(pwned)},
        // An index is no table; an unknown name prints nothing.
        {QStringLiteral("alpha_index"), QStringLiteral("(no output, exit code: 0)")},
        {QStringLiteral("x' OR '1'='1"), QStringLiteral("(no output, exit code: 0)")},
    };
    for (const auto& [name, schema] : cases) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(call("sqlite_schema", {{"path", database}, {"table", name}}), schema);
    }
    EXPECT_FALSE(QFileInfo::exists(pwned));
}

TEST_F(SqliteFileToolsTest, WithoutATableTheWholeSchemaIsSqlite3sOwn) {
    const QString whole =
        test::programOutput(QStringLiteral("sqlite3"), {database, QStringLiteral(".schema")});
    ASSERT_TRUE(whole.contains(u"CREATE INDEX alpha_index")) << whole.toStdString();
    EXPECT_EQ(call("sqlite_schema", {{"path", "data.db"}}), whole);
    EXPECT_EQ(call("sqlite_schema", {{"path", "data.db"}, {"table", ""}}), whole);
    EXPECT_EQ(call("sqlite_schema", {{"path", "data.db"}, {"table", 3}}), whole);
}

TEST_F(SqliteFileToolsTest, APathIsNeededAndAMissingFileIsNeverCreated) {
    for (const QString& tool : {QStringLiteral("sqlite_schema"), QStringLiteral("sqlite_tables")}) {
        SCOPED_TRACE(tool.toStdString());
        EXPECT_EQ(call(tool, {}), "Error: missing path");
        EXPECT_EQ(call(tool, {{"path", 7}}), "Error: missing path");
        EXPECT_EQ(call(tool, {{"path", "sub/none.db"}}),
                  "Error: database file not found: " + project.path(QStringLiteral("sub/none.db")));
    }
    EXPECT_FALSE(QFileInfo::exists(project.path(QStringLiteral("sub"))));
}

} // namespace
} // namespace tolva
